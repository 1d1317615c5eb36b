#include "HostlinkLib/store/MD5.h"

#include "TarvoTesting/LocatedText.h"

#include "TarvoFramework/values/Exception.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace Brinewright::Hostlink;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::Testing::IsLocated;
using Brinewright::Testing::TempDirTest;
using Brinewright::Testing::ThrownText;

namespace {

std::string Hex(const MD5::Entity &digest) {
  std::ostringstream text;
  text << digest;
  return text.str();
}

std::string HexDigestOf(const std::string &text) {
  MD5 md5;
  md5.Append(text.data(), static_cast<int>(text.size()));
  return Hex(md5.Final(true));
}

// RFC 1321, appendix A.5.
const std::pair<std::string, std::string> rfcVectors[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

class MD5Test : public TempDirTest {};

TEST_F(MD5Test, BuffersGiveTheRfcDigests) {
  for (const auto &vector : rfcVectors)
    EXPECT_EQ(vector.second, HexDigestOf(vector.first)) << vector.first;
}

TEST_F(MD5Test, AnObjectNeverFedGivesTheDigestOfNothing) {
  MD5 md5;
  EXPECT_EQ("D41D8CD98F00B204E9800998ECF8427E", Hex(md5.Final(true)));
}

TEST_F(MD5Test, FinalStartsTheNextDigest) {
  MD5 md5;
  for (int round = 0; round < 2; ++round) {
    md5.Append("message ", 8);
    md5.Append("digest", 6);
    EXPECT_EQ("F96B697D7CB7938D525A2F31AAF161D0", Hex(md5.Final(round == 0))) << round;
  }
}

TEST_F(MD5Test, FilesOfWholeAndPartBlocksAreReadCompletely) {
  for (const std::size_t size : {0u, 1u, 511u, 512u, 1024u, 1537u, 512u * 7}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      content[i] = static_cast<char>(i * 7 + 3);
    const std::string path = tmp.Write("f" + std::to_string(size), content);
    MD5 md5;
    md5.AppendFileContent(path);
    EXPECT_EQ(HexDigestOf(content), Hex(md5.Final(true))) << size;
  }
  const std::string path = tmp.Write("rfc", rfcVectors[6].first);
  MD5 md5;
  md5.AppendFileContent(path);
  EXPECT_EQ(rfcVectors[6].second, Hex(md5.Final(true)));
}

TEST_F(MD5Test, FileContentIsAppendedToWhatWasFed) {
  const std::string path = tmp.Write("tail", "digest");
  MD5 md5;
  md5.Append("message ", 8);
  md5.AppendFileContent(path);
  EXPECT_EQ("F96B697D7CB7938D525A2F31AAF161D0", Hex(md5.Final(true)));
}

TEST_F(MD5Test, AMissingFileIsNamedWithItsError) {
  const std::string path = tmp.File("missing");
  MD5 md5;
  EXPECT_TRUE(IsLocated(ThrownText<MD5::FileNotFound>([&] { md5.AppendFileContent(path); }),
                        "MD5.cpp",
                        "MD5::AppendFileContent could not open '" + path +
                            "' for read: error=2 (No such file or directory)"));
}

TEST_F(MD5Test, ADirectoryCannotBeRead) {
  MD5 md5;
  EXPECT_TRUE(IsLocated(
      ThrownText<MD5::FileIOError>([&] { md5.AppendFileContent(tmp.Path()); }), "MD5.cpp",
      "MD5::AppendFileContent could not read '" + tmp.Path() + "': error=21 (Is a directory)"));
}

TEST(MD5EntityTest, DefaultIsSixteenZeroBytes) {
  const MD5::Entity entity;
  EXPECT_EQ(std::string(32, '0'), Hex(entity));
  EXPECT_EQ(16u, entity.GetBytes().size());
}

TEST(MD5EntityTest, BytesAreComparedAndPrintedInOrder) {
  const unsigned char bytes[16] = {0x00, 0x01, 0x0A, 0xFF, 4,  5,  6,  7,
                                   8,    9,    10,   11,   12, 13, 14, 15};
  const MD5::Entity fromPointer(bytes);
  const MD5::Entity fromArray(ByteArray(bytes, sizeof bytes));
  EXPECT_EQ(fromPointer, fromArray);
  EXPECT_NE(MD5::Entity(), fromArray);
  EXPECT_EQ("00010AFF0405060708090A0B0C0D0E0F", Hex(fromArray));
}

TEST(MD5EntityTest, WrongSizesAreRefusedAndTheValueKept) {
  const unsigned char bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  MD5::Entity entity(bytes);
  const std::string text = ThrownText<Brinewright::TarvoFramework::InvalidArgument>(
      [&] { entity.SetBytes(ByteArray(bytes, 15)); });
  EXPECT_EQ("Invalid argument newSValue (MD5::Entity::SetBytes: newSValue parameter size "
            "should be 16, not 15)",
            text);
  EXPECT_EQ(MD5::Entity(bytes), entity);
  const std::string seventeen(17, 'x');
  EXPECT_EQ("Invalid argument data (MD5::Entity::Entity: data parameter size should be 16, "
            "not 17)",
            ThrownText<Brinewright::TarvoFramework::InvalidArgument>(
                [&] { MD5::Entity{ByteArray(seventeen.data(), seventeen.size())}; }));
}

} // namespace
