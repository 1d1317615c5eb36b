# Property values: the cost of carrying bytes through the ORB's array form.
if(TARGET Tidings)
  tarvo_add_bench(tidings_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/TidingsBench.cpp
            ${CMAKE_SOURCE_DIR}/Tidings/tests/TestBroker.cpp
    LIBS Tidings TarvoTesting)
  target_include_directories(tidings_bench PRIVATE ${CMAKE_SOURCE_DIR}/Tidings/tests)
endif()
