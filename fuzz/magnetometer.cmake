# The magnetometer's receive path: line splitting and sorting, the data-record
# parser, the instrument's clock text and the per-minute filter, all of which
# read what arrives on the serial line. Their sources are built in so that
# libFuzzer sees their coverage.
set(magnetometer_fuzz_dir ${CMAKE_SOURCE_DIR}/drivers/Magnetometer)
tarvo_add_fuzz(magnetometer_record_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MagnetometerRecordFuzz.cpp
          ${magnetometer_fuzz_dir}/MagnetometerData.cpp
          ${magnetometer_fuzz_dir}/MagnetometerLineClassifier.cpp
          ${magnetometer_fuzz_dir}/MagnetometerTimeComponents.cpp
          ${magnetometer_fuzz_dir}/MagnetometerDataFilter.cpp
  LIBS TarvoFramework_serial TarvoFramework_settings TarvoFramework_concurrency
       TarvoFramework_values)
target_include_directories(magnetometer_record_fuzz PRIVATE ${magnetometer_fuzz_dir})
