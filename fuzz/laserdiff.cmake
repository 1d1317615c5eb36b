# The particle-size driver's receive path: line classification (status texts,
# the settings block, samples and background scans) and the sample record.
tarvo_add_fuzz(laserdiff_lines_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LaserdiffLinesFuzz.cpp
  LIBS LaserdiffCore)
