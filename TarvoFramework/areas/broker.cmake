# Broker: the object broker over the ORB, POA and naming service, and the glue
# between program code and the IDL exceptions and command interface.
tarvo_framework_area(broker SOURCES
  src/BwtTarvoIObjectBroker.cpp
  src/BwtTarvoObjectBroker.cpp
  src/BwtTarvoIdl.cpp
  AREAS values concurrency)

tarvo_framework_test(TarvoFramework_broker_test SOURCES
  tests/ObjectBrokerTest.cpp
  tests/BwtTarvoIdlTest.cpp
  AREAS broker)

add_executable(BrokerTestServer tests/BrokerTestServer.cpp)
target_link_libraries(BrokerTestServer PRIVATE TarvoFramework_broker TarvoFramework_concurrency
  TarvoFramework_values)
target_compile_definitions(TarvoFramework_broker_test PRIVATE
  SERVER_PROGRAM="$<TARGET_FILE:BrokerTestServer>")
add_dependencies(TarvoFramework_broker_test BrokerTestServer)
