# Our programs against a bare omniORB server (bench/bare/BareServer) in the same run:
# command round trip, idle memory and events relayed through the event manager stand-in.
if(TARGET Registrar AND TARGET Logtap AND TARGET EventManager)
  add_executable(BareServer ${CMAKE_SOURCE_DIR}/bench/bare/BareServer.cpp)
  target_link_libraries(BareServer PRIVATE TarvoIdl)
  tarvo_add_bench(bareorb_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/BareOrbBench.cpp
    LIBS RegistrarServant LogtapCore TarvoTestingEvents)
  target_compile_definitions(bareorb_bench PRIVATE
    BARE_SERVER="$<TARGET_FILE:BareServer>" REGISTRAR_PROGRAM="$<TARGET_FILE:Registrar>"
    LOGTAP_PROGRAM="$<TARGET_FILE:Logtap>")
  add_dependencies(bareorb_bench BareServer Registrar Logtap EventManager)
endif()
