tarvo_add_bench(inertial_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/InertialBench.cpp
  LIBS InertialLib InertialSim)
tarvo_add_bench(inertial_program_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/InertialProgramBench.cpp
  LIBS InertialCore InertialSim TarvoTesting)
