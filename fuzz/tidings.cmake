# Events and field formats from outside: the structured-event decoder with every typed
# event (the board link's addressed packets among them), the DOM form of field formats, the
# binary packing of property values and their text form.
tarvo_add_fuzz(tidings_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TidingsFuzz.cpp
  LIBS Tidings HostlinkLib TarvoTestingBroker)
