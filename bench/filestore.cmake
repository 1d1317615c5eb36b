# Board-link file store: one block write with 10 and 1000 stored files (the state file is
# rewritten per block), and CRC-16 plus MD5 of a 100 MB file.
if(TARGET HostlinkLib)
  tarvo_add_bench(filestore_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/FileStoreBench.cpp
    LIBS HostlinkLib TarvoTesting)
endif()
