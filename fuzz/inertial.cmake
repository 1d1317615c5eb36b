# Inertial sensor: the framer, the packet checks, field walk, packet text and field records of
# libInertialLib, all of which read what arrives on the sensor's line.
tarvo_add_fuzz(inertial_packet_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/InertialPacketFuzz.cpp
  LIBS InertialLib)
# The recorded-line decoders (DECODER of both programs, DECODEWAVES of the GPS wave program):
# the lines they read from standard input.
tarvo_add_fuzz(inertial_decoder_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/InertialDecoderFuzz.cpp
  LIBS SwellfixCore)
