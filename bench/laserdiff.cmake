tarvo_add_bench(laserdiff_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/LaserdiffBench.cpp
  LIBS LaserdiffCore)
