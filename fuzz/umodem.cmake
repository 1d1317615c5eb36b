# Micro-modem: the sentence finder and parser, and every decoder of what the modem sends.
tarvo_add_fuzz(umodem_sentence_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/UmodemSentenceFuzz.cpp
  LIBS UmodemLib)
