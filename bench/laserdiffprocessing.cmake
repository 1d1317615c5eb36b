tarvo_add_bench(laserdiff_processing_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/LaserdiffProcessingBench.cpp
  LIBS LaserdiffCore TarvoTesting)
