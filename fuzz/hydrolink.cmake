# Acoustic modem: the recognition of the modem's output (data blocks, time lines) and the
# prompt and connect parser, fed the same bytes whole and in odd chunks.
tarvo_add_fuzz(hydrolink_output_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HydrolinkOutputFuzz.cpp
  LIBS HydrolinkCore)
