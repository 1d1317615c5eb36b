# Settings: XML settings files, the XML DOM, loggers, shared memory.
tarvo_framework_area(settings SOURCES
  src/ReplacementFile.cpp
  src/BwtTarvoLoadSaveBoostXml.cpp
  src/BwtTarvoXmlDOM.cpp
  src/Logger.cpp
  src/DummyLogger.cpp
  src/FilterLogger.cpp
  src/SysLogger.cpp
  src/StdOutLoggerSettings.cpp
  src/StdOutLogger.cpp
  src/SharedMemory.cpp
  AREAS values concurrency)

tarvo_framework_test(TarvoFramework_settings_test SOURCES
  tests/BwtTarvoLoadSaveBoostXmlTest.cpp
  tests/BwtTarvoXmlDOMTest.cpp
  tests/LoggerTest.cpp
  tests/StdOutLoggerTest.cpp
  tests/SharedMemoryTest.cpp
  AREAS settings)
