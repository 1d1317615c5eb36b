# File sets: rolling data files with archives, compression and purging, and the logger that
# writes into them.
tarvo_framework_area(filesets SOURCES
  src/IFileSetSettings.cpp
  src/FileSetSettings.cpp
  src/FileSet.cpp
  src/FileSetLoggerSettings.cpp
  src/FileSetLogger.cpp
  AREAS values concurrency settings)

tarvo_framework_test(TarvoFramework_filesets_test SOURCES
  tests/FileSetSettingsTest.cpp
  tests/FileSetTest.cpp
  tests/FileSetArchivesTest.cpp
  tests/FileSetLoggerTest.cpp
  AREAS filesets)
