# Board link: the frame decoder with the level-1 parser, the level-2 parser, the
# payload end's dispatch of the board's requests, and the remote commands' quoting.
tarvo_add_fuzz(hostlink_frame_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HostlinkFrameFuzz.cpp
  LIBS HostlinkLib)
tarvo_add_fuzz(hostlink_level2_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HostlinkLevel2Fuzz.cpp
  LIBS HostlinkLib)
tarvo_add_fuzz(hostlink_dispatch_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HostlinkDispatchFuzz.cpp
  LIBS HostlinkLib)
tarvo_add_fuzz(hostlink_remote_command_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HostlinkRemoteCommandFuzz.cpp
  LIBS HostlinkLib)
