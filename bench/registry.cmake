tarvo_add_bench(registry_bench
  SOURCES ${CMAKE_SOURCE_DIR}/registry/bench/RegistryBench.cpp
  LIBS RegistrarCore)
