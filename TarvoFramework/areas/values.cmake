# Values: exceptions, byte arrays and streams, text utilities, payload descriptions.
tarvo_framework_area(values SOURCES
  src/Exception.cpp
  src/ByteArray.cpp
  src/ByteStream.cpp
  src/TextUtilities.cpp
  src/PrintfBuffer.cpp
  src/LexicalCast.cpp
  src/ShellQuote.cpp
  src/AddressableMessageServiceBase.cpp
  src/PayloadDescription.cpp
  src/PayloadDescriptionList.cpp)

tarvo_framework_test(TarvoFramework_values_test
  SOURCES
    tests/ExceptionTest.cpp
    tests/ByteArrayTest.cpp
    tests/ByteStreamTest.cpp
    tests/TextUtilitiesTest.cpp
    tests/PayloadDescriptionTest.cpp
    tests/AddressableMessageServiceBaseTest.cpp
  AREAS values)
