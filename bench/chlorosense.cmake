tarvo_add_bench(chlorosense_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/ChlorosenseBench.cpp
  LIBS ChlorosenseCore TarvoTesting)
