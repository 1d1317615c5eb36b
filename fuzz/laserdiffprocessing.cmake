# The particle-size driver's processing files: background and factory
# background lines, the ring-area line, the instrument data file's VCC value
# and the averaging of background scans.
tarvo_add_fuzz(laserdiff_processing_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LaserdiffProcessingFuzz.cpp
  LIBS LaserdiffCore)
