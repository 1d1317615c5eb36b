# The polled slave loop and the forwarded commands; the loop runs against the board
# simulator over a pseudo-terminal.
hostlink_test(HostlinkLib_slave_test
  SOURCES
    tests/PayloadPortSlaveTest.cpp
    tests/ForwardedCommandTest.cpp
    tests/SlaveLoopTest.cpp
  AREAS slave
  LIBS HostlinkLibTestSupport BoardSimLib TarvoTestingSerial)

# Addressed messages and their events, through the event manager stand-in, and the service
# they are sent through.
hostlink_test(HostlinkLib_addressed_test
  SOURCES tests/AddressedMessagesTest.cpp tests/AddressableMessageServiceBaseTest.cpp
  AREAS slave
  LIBS HostlinkLibTestSupport TarvoTestingEvents)
add_dependencies(HostlinkLib_addressed_test EventManager)
