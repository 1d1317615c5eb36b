# Board link codecs: the frame decoder with the level-1 parser, and the level-2 parser.
# The codec sources are compiled into each target so that libFuzzer sees their coverage.
set(hostlink_fuzz_dir ${CMAKE_SOURCE_DIR}/HostlinkLib)
set(hostlink_fuzz_codec
  ${hostlink_fuzz_dir}/src/FormatMessage.cpp
  ${hostlink_fuzz_dir}/src/CRC16.cpp
  ${hostlink_fuzz_dir}/src/HDLCParser.cpp
  ${hostlink_fuzz_dir}/src/PayloadMessage.cpp
  ${hostlink_fuzz_dir}/src/PayloadProtocol.cpp
  ${hostlink_fuzz_dir}/src/CommHeader.cpp
  ${hostlink_fuzz_dir}/src/Level2Wrapper.cpp
  ${hostlink_fuzz_dir}/src/CommHeaderMessageGeneric.cpp
  ${hostlink_fuzz_dir}/src/Level2Records.cpp
  ${hostlink_fuzz_dir}/src/ReportedFileNames.cpp)

tarvo_add_fuzz(hostlink_frame_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HostlinkFrameFuzz.cpp ${hostlink_fuzz_codec}
  LIBS TarvoFramework_values)
tarvo_add_fuzz(hostlink_level2_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HostlinkLevel2Fuzz.cpp ${hostlink_fuzz_codec}
  LIBS TarvoFramework_values)
foreach(target hostlink_frame_fuzz hostlink_level2_fuzz)
  target_include_directories(${target} PRIVATE ${hostlink_fuzz_dir}/include)
endforeach()
