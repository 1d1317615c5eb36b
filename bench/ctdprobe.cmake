tarvo_add_bench(ctdprobe_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/CtdprobeBench.cpp
  LIBS CtdprobeRecords)
