# The SBD modem's receive path: the reply tokenizer and the reply records.
tarvo_add_fuzz(sbd_reply_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SBDReplyFuzz.cpp
  LIBS DialhostLib)
