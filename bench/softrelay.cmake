# Relay: the cost of queuing one board message with the queue's backup file written whole.
if(TARGET SoftrelayCore)
  tarvo_add_bench(softrelay_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/SoftrelayBench.cpp
    LIBS SoftrelayCore ShoreSim)
endif()
