# Board link: CRC-16 throughput against boost's crc_16_type (ratio in the same run), and
# frame encode + decode + level-1 parse of the link's largest frames.
if(TARGET HostlinkLib)
  tarvo_add_bench(hostlink_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/HostlinkBench.cpp
    LIBS HostlinkLib)
endif()

# Telemetry: the buffer's ProcessEvent, on the path of every event the board link receives.
if(TARGET HostlinkLib)
  tarvo_add_bench(telemetry_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/TelemetryBench.cpp
    LIBS HostlinkLib TarvoTestingBroker)
endif()
