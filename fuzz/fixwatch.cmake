# GPS listener: the NMEA parser and the conversions of its fields.
tarvo_add_fuzz(fixwatch_nmea_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FixwatchNMEAFuzz.cpp
  LIBS FixwatchLib)
