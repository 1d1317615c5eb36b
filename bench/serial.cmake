# Bytes per second through a serial listener on a pseudo-terminal, the
# listener's CPU time at 115200 baud-equivalent input, and line splitting.
if(TARGET TarvoFramework_serial)
  tarvo_area_closure(serial_bench_areas serial)
  list(TRANSFORM serial_bench_areas PREPEND TarvoFramework_)
  tarvo_add_bench(serial_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/SerialBench.cpp
    LIBS ${serial_bench_areas} TarvoTesting)
endif()
