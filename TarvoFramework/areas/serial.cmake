# Serial: terminal ports and their settings, pseudo-terminals, serial
# listeners and line splitting.
tarvo_framework_area(serial SOURCES
  src/ISerialPort.cpp
  src/SerialPort.cpp
  src/SerialPortSettings.cpp
  src/PseudoTerminalMaster.cpp
  src/SerialListenerSettings.cpp
  src/SerialListener.cpp
  src/LineMachine.cpp
  AREAS values concurrency settings)

tarvo_framework_test(TarvoFramework_serial_test SOURCES
  tests/ISerialPortTest.cpp
  tests/SerialPortTest.cpp
  tests/SerialPortReadTest.cpp
  tests/SerialPortSettingsTest.cpp
  tests/PseudoTerminalMasterTest.cpp
  tests/SerialListenerTest.cpp
  tests/LineMachineTest.cpp
  tests/PtyInstrumentTest.cpp
  AREAS serial)
