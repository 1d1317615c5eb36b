# Shore communications: packet building from a full queue, clear and secure,
# and reassembly of a large answer that arrives in small chunks.
if(TARGET ShorecommCore)
  tarvo_add_bench(shorecomm_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/ShorecommBench.cpp
    LIBS ShorecommCore ShoreSim)
endif()
