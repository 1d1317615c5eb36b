# Relay program: the server's packets (channel status and units), the board's messages,
# and the secure channel's Secure On Ack 2, Secure Authenticate and enciphered messages.
tarvo_add_fuzz(softrelay_framing_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SoftrelayFramingFuzz.cpp
  LIBS SoftrelayCore Cipherkit)
