# Micro-modem: the sentence finder and parser, every decoder of what the modem sends, and the
# packet protocol 1 frames that the remote unit sends.
tarvo_add_fuzz(umodem_sentence_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/UmodemSentenceFuzz.cpp
  LIBS UmodemLib)
# The driver's framer, which joins the reads of the serial line into sentences.
tarvo_add_fuzz(umodem_framer_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/UmodemFramerFuzz.cpp
  LIBS UmodemLib)
