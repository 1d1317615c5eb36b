# The optical sensor's sample lines: tokens to typed columns. The codec depends on boost
# alone, so the target builds from its own source.
tarvo_add_fuzz(optics_sample_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/OpticsSampleFuzz.cpp
          ${CMAKE_SOURCE_DIR}/libs/OpticsLib/src/SampleColumns.cpp)
target_include_directories(optics_sample_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/libs/OpticsLib/include)
