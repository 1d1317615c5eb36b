# The serial instrument programs at rest: each real program against its simulated instrument on
# a pseudo-terminal at the demo's rate, its wake-ups and CPU per record counted from /proc.
if(TARGET Inertial AND TARGET Swellfix AND TARGET Laserdiff AND TARGET EventManager
   AND TARGET RegistrySim)
  tarvo_add_bench(serial_reader_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/SerialReaderBench.cpp
    LIBS InertialSim InertialLib LaserdiffSim TarvoTestingEvents)
  target_compile_definitions(serial_reader_bench PRIVATE DEMO_DIR="${CMAKE_SOURCE_DIR}/demo"
    DEMO_SETUP="${CMAKE_SOURCE_DIR}/scripts/demo-setup")
  add_dependencies(serial_reader_bench Inertial Swellfix Laserdiff EventManager RegistrySim)
endif()
