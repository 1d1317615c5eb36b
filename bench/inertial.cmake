tarvo_add_bench(inertial_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/InertialBench.cpp
  LIBS InertialLib InertialSim)
