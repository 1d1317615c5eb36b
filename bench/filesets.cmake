# File sets: queued-write throughput (100000 writes of 100 bytes, drained to disk), and the
# cost of a roll with and without compression.
if(TARGET TarvoFramework_filesets)
  tarvo_area_targets(filesets_bench_areas TarvoFramework filesets)
  tarvo_add_bench(filesets_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/FileSetBench.cpp
    LIBS ${filesets_bench_areas} TarvoTesting)
endif()
