tarvo_add_bench(burstqueue_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/BurstqueueBench.cpp
  LIBS BurstqueueCore)
