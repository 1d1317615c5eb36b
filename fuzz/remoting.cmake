# The JSON of the vehicle's network service and of the payload registration document.
tarvo_add_fuzz(remoting_json_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RemotingJsonFuzz.cpp
  LIBS Vx9RemotingLib TarvoTesting)
