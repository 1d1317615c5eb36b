/*
 * Pins the "file(line) text" form of error messages, first built directly, then carried by an
 * exception whose type the caller picks, and last in an error raised by the parser.
 */
#include "HostlinkLib/codec/FormatMessage.h"
#include "HostlinkLib/codec/HDLCParser.h"

#include "TarvoTesting/LocatedText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace Brinewright::Hostlink {
namespace {

TEST(HostlinkFormatMessage, NamesFileAndLine) {
  EXPECT_EQ(FormatMessage("a/b", 12, "x"), "a/b(12) x");
  EXPECT_EQ(FormatMessage("a/b", 12, std::string("x")), "a/b(12) x");
}

TEST(HostlinkFormatMessage, DoThrowBuildsTheExceptionFromTheText) {
  try {
    DoThrow<std::invalid_argument>("f.cpp", 7, "bad");
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "f.cpp(7) bad");
  }
}

TEST(HostlinkFormatMessage, LibraryTextsNameTheFileFromTheSourceRoot) {
  try {
    // An empty array is below the two bytes a length needs, which makes it a simple way to provoke
    // a located error.
    HDLCParser::LengthFromBlock(TarvoFramework::ByteArray());
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_TRUE(Testing::IsLocated(e.what(), "HDLCParser.cpp", "bytes length must be >= 2"));
  }
}

} // namespace
} // namespace Brinewright::Hostlink
