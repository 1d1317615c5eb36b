# The event transceiver between two processes through the event manager stand-in.
if(TARGET TransceiverTestProgram)
  tarvo_add_bench(transceiver_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/TransceiverBench.cpp
    LIBS Tidings TarvoTestingEvents)
  target_compile_definitions(transceiver_bench PRIVATE
    TRANSCEIVER_PROGRAM="$<TARGET_FILE:TransceiverTestProgram>")
  add_dependencies(transceiver_bench TransceiverTestProgram EventManager)
endif()

# The once-marks of a receiver at their cap: memory and the cost of a check.
if(TARGET Tidings)
  tarvo_add_bench(oncemarks_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/OnceMarksBench.cpp
    LIBS Tidings)
endif()
