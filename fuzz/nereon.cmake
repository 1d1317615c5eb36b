# The wave sensor's receive path: the high-frequency motion line and the
# configuration report, both read from what arrives on the serial line.
tarvo_add_fuzz(nereon_sentences_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/NereonSentencesFuzz.cpp
  LIBS NereonCore)
