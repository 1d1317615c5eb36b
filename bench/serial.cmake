# Bytes per second through a serial listener on a pseudo-terminal, the
# listener's CPU time at 115200 baud-equivalent input, and line splitting.
if(TARGET TarvoFramework_serial)
  tarvo_area_targets(serial_bench_areas TarvoFramework serial)
  tarvo_add_bench(serial_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/SerialBench.cpp
    LIBS ${serial_bench_areas} TarvoTesting)
endif()
