tarvo_add_bench(magnetometer_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/MagnetometerBench.cpp
  LIBS MagnetometerCore)
