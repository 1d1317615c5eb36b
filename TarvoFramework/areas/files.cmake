# Files: temporary files, file-type detection, file utilities and readable copies, CSV
# samples and CSV sample file sets, latitude/longitude values, great-circle geography and
# subsea stations.
tarvo_framework_area(files SOURCES
  src/TempFile.cpp
  src/CommonFileUtilities.cpp
  src/DetermineFileExtension.cpp
  src/CSVSample.cpp
  src/CSVSampleFileSet.cpp
  src/Geodetic.cpp
  src/LatLon.cpp
  src/SubseaStation.cpp
  src/SubseaStationCollection.cpp
  AREAS values concurrency settings filesets)

tarvo_framework_test(TarvoFramework_files_test SOURCES
  tests/TempFileTest.cpp
  tests/CommonFileUtilitiesTest.cpp
  tests/DetermineFileExtensionTest.cpp
  tests/CSVSampleTest.cpp
  tests/CSVSampleFileSetTest.cpp
  tests/GeodeticTest.cpp
  tests/LatLonTest.cpp
  tests/SubseaStationTest.cpp
  tests/SubseaStationCollectionTest.cpp
  AREAS files)
