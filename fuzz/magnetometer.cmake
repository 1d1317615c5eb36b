# The magnetometer's receive path (line splitting and sorting, the data-record parser, the
# instrument's clock text and the per-minute filter, all of which read what arrives on the
# serial line), and the command text its controller parses.
tarvo_add_fuzz(magnetometer_record_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MagnetometerRecordFuzz.cpp
  LIBS MagnetometerCore)
tarvo_add_fuzz(controller_commands_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ControllerCommandsFuzz.cpp
  LIBS MagnetometerCore TarvoTesting)
