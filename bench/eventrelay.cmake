# Publish-to-handler latency through the event manager stand-in beside a bare two-way call.
if(TARGET EventManager)
  tarvo_add_bench(eventrelay_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/EventRelayBench.cpp
    LIBS TarvoTestingEvents)
  add_dependencies(eventrelay_bench EventManager)
endif()
