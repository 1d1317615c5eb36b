# What a flood of received lines costs the log: lines a second through the logger's budget
# and the bytes it writes for each line fed, beside the same lines written one by one.
if(TARGET TarvoFramework_logging)
  tarvo_add_bench(logging_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/LoggingBench.cpp
    LIBS TarvoFramework_logging TarvoFramework_settings TarvoFramework_concurrency
         TarvoFramework_values)
endif()
