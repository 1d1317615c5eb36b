tarvo_add_bench(sbd_reply_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/SBDReplyBench.cpp
  LIBS DialhostLib)
