# Property values: the cost of carrying bytes through the ORB's array form.
if(TARGET Tidings)
  tarvo_add_bench(tidings_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/TidingsBench.cpp
    LIBS Tidings TarvoTestingBroker)
endif()
