# The CTD instrument's replies: sample lines, cast headers and the XML
# configuration and hardware documents.
tarvo_add_fuzz(ctdprobe_record_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CtdprobeRecordFuzz.cpp
  LIBS CtdprobeRecords)
