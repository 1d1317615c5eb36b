# The DOM loader reads documents that people edit by hand (process lists, telemetry and
# event formats).
tarvo_add_fuzz(settings_xmldom_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/XmlDOMFuzz.cpp
  LIBS TarvoFramework)
# Whole settings files: the programs' boost XML files and the process list.
tarvo_add_fuzz(settings_file_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SettingsFileFuzz.cpp
  LIBS MagnetometerCore PelmMonitorConfig HostlinkLib TarvoTesting)
