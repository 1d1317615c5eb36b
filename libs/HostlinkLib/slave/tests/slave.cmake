# The polled slave loop and the forwarded commands; the loop runs against the board
# simulator over a pseudo-terminal.
tarvo_add_test(HostlinkLib_slave_test
  SOURCES
    tests/PayloadPortSlaveTest.cpp
    tests/ForwardedCommandTest.cpp
    tests/SlaveLoopTest.cpp
  LIBS HostlinkLib HostlinkLibTestSupport BoardSimLib TarvoTestingSerial)

# Addressed messages and their events, through the event manager stand-in.
tarvo_add_test(HostlinkLib_addressed_test
  SOURCES tests/AddressedMessagesTest.cpp
  LIBS HostlinkLib HostlinkLibTestSupport TarvoTestingEvents)
add_dependencies(HostlinkLib_addressed_test EventManager)
