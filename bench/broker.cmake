tarvo_add_bench(broker_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/BrokerBench.cpp
  LIBS TarvoFramework TarvoTestingEvents)
target_compile_definitions(broker_bench PRIVATE
  SERVER_PROGRAM="$<TARGET_FILE:BrokerTestServer>")
add_dependencies(broker_bench BrokerTestServer EventManager)
