#include "TarvoFramework/values/Exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

using namespace Brinewright::TarvoFramework;

TEST(FrameworkExceptionTest, NullAndEmptyPiecesAppendNothing) {
  EXPECT_STREQ("abcdef", Exception("abc", nullptr, "", "def").what());
}

TEST(FrameworkExceptionTest, TextIsCutAtItsFixedSize) {
  const std::string a(100, 'a'), b(100, 'b'), c(100, 'c');
  const Exception e(a.c_str(), b.c_str(), c.c_str(), a.c_str(), b.c_str(), c.c_str());
  const std::string text = e.what();
  ASSERT_EQ(249u, text.size());
  EXPECT_EQ(a + b + std::string(49, 'c'), text);

  const Exception copy(e);
  EXPECT_EQ(text, copy.what());
  Exception assigned("x");
  assigned = e;
  EXPECT_EQ(text, assigned.what());
  const Exception &self = assigned;
  assigned = self;
  EXPECT_EQ(text, assigned.what());

  // Adding to a full text changes nothing.
  Exception full(e);
  full.Add("more");
  EXPECT_EQ(text, full.what());
}

TEST(FrameworkExceptionTest, FixedMessages) {
  const struct {
    std::string expected;
    std::string actual;
  } cases[] = {
      {"Connection has already been established", AlreadyConnected().what()},
      {"This object has already been initialized", AlreadyInitialized().what()},
      {"No connection has been established", NotConnected().what()},
      {"This object has not been initialized", NotInitialized().what()},
      {"The ORB has already been initialized", OrbAlreadyInitialized().what()},
      {"The ORB has not been initialized", OrbNotInitialized().what()},
      {"The operation would perform a disallowed overwrite", WouldOverwrite().what()},
      {"given", WouldOverwrite("given").what()},
      {"No match was found for the given criteria", ItemNotFound().what()},
      {"given", InterfaceNotFound("given").what()},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, c.actual);
}

TEST(FrameworkExceptionTest, FormattedMessages) {
  const struct {
    std::string expected;
    std::string actual;
  } cases[] = {
      {"Interface for type T was not found as N", InterfaceNotFound("N", "T", nullptr).what()},
      {"Interface for type T was not found as N: ", InterfaceNotFound("N", "T", "").what()},
      {"Interface for type T was not found as N: D", InterfaceNotFound("N", "T", "D").what()},
      {"No instance found for name=\"x\"", NoSuchInstance("x", "").what()},
      {"No instance found for name=\"x\"", NoSuchInstance("x", nullptr).what()},
      {"No instance found for name=\"x\" kind=\"k\"", NoSuchInstance("x", "k").what()},
      {"No instance found for name=", NoSuchInstance(nullptr, "k").what()},
      {"I (criteria = C )", ItemNotFound("I", "C").what()},
      {"I (criteria = ", ItemNotFound("I", nullptr).what()},
      {"", ItemNotFound(nullptr, "C").what()},
      {"Invalid argument A", InvalidArgument("A", "").what()},
      {"Invalid argument A", InvalidArgument("A", nullptr).what()},
      {"Invalid argument A (D)", InvalidArgument("A", "D").what()},
      {"Invalid argument ", InvalidArgument(nullptr, "D").what()},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, c.actual);
}

TEST(FrameworkExceptionTest, CaughtAsStdException) {
  try {
    throw NotInitialized();
  } catch (const std::exception &e) {
    EXPECT_STREQ("This object has not been initialized", e.what());
  }
}

TEST(FrameworkExceptionTest, GetErrorDescription) {
  EXPECT_EQ(std::string(std::strerror(ENOENT)), GetErrorDescription(ENOENT));
  EXPECT_FALSE(GetErrorDescription(123456).empty());
}

TEST(FrameworkExceptionTest, LocationPrefixNamesTheFileFromTheSourceRoot) {
  // Wherever the tree or the build directory lies.
  const int line = __LINE__ + 1;
  const std::string prefix = TARVO_LOCATION_PREFIX;
  const std::string file = __FILE__;
  EXPECT_NE('/', file[0]) << file;
  EXPECT_THAT(file, ::testing::EndsWith("/values/tests/ExceptionTest.cpp"));
  EXPECT_EQ(file + "(" + std::to_string(line) + ") ", prefix);
  EXPECT_EQ("X.cpp(1) ", LocationPrefix("X.cpp", 1));
  EXPECT_EQ("(1) ", LocationPrefix(nullptr, 1));
}
