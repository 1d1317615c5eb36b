# The fluorometer's receive path: recognition, parsing and conversion of what
# arrives on its serial line, and the file records made from it.
tarvo_add_fuzz(chlorosense_dataline_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ChlorosenseDataLineFuzz.cpp
  LIBS ChlorosenseCore)
