/*
 * Checks the "file(line) message" text directly, as carried by an exception from DoThrow, and in
 * an error raised by the library itself.
 */
#include "HostlinkLib/FormatMessage.h"
#include "HostlinkLib/HDLCParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace Brinewright::Hostlink {
namespace {

using ::testing::StartsWith;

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
    // An empty block is refused, which yields a library exception whose text can be inspected.
    HDLCParser::LengthFromBlock(TarvoFramework::ByteArray());
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    // Matching stops at the parenthesis, so the line number may change freely.
    EXPECT_THAT(e.what(), StartsWith("HostlinkLib/src/HDLCParser.cpp("));
  }
}

} // namespace
} // namespace Brinewright::Hostlink
