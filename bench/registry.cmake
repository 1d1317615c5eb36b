tarvo_add_bench(registry_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/RegistryBench.cpp
  LIBS RegistrarServant TarvoTesting)
