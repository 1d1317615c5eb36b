# Items per second through a queue worker, and timer latency among 100 active timers.
if(TARGET TarvoFramework_concurrency)
  tarvo_add_bench(concurrency_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/ConcurrencyBench.cpp
    LIBS TarvoFramework_concurrency TarvoFramework_values)
endif()
