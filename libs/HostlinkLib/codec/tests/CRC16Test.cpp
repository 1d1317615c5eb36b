/*
 * Checks the CRC16 class against a known check value, a bit-by-bit reference, its text and XML
 * forms, and file input. The same result is reached by several routes: whole buffer, pieces, a
 * resumed register and a file, so a change to one route shows up as a disagreement with another.
 * The file tests work in a temporary directory supplied by their fixture.
 */
#include "HostlinkLib/codec/CRC16.h"

#include "TarvoTesting/Fixtures.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace Brinewright::Hostlink {
namespace {

using ::testing::HasSubstr;

const std::string check = "123456789";

TEST(HostlinkCRC16, CheckValueAndEmptyInput) {
  EXPECT_EQ(CRC16(check.data(), check.size()).GetValue(), 0xBB3D);
  EXPECT_EQ(CRC16().GetValue(), 0);
  EXPECT_EQ(CRC16(check.data(), 0).GetValue(), 0);
}

TEST(HostlinkCRC16, ChunkedInputGivesTheSameValueAsWholeInput) {
  CRC16 byByte;
  for (char c : check)
    byByte.Add(static_cast<uint8_t>(c));
  EXPECT_EQ(byByte.GetValue(), 0xBB3D);

  // The pieces cover 2 + 4 + 3 = 9 bytes through both the pointer and the ByteArray overloads; the
  // chaining needs Add to give back the object it changed.
  CRC16 split;
  split.Add(check.data(), 2)
      .Add(TarvoFramework::ByteArray(check.data() + 2, 4))
      .Add(check.data() + 6, 3);
  EXPECT_EQ(split.GetValue(), 0xBB3D);

  // A register stored and handed to a new CRC16 continues where it stopped.
  const uint16_t half = CRC16(check.data(), 4).GetValue();
  EXPECT_EQ(CRC16(check.data() + 4, 5, half).GetValue(), 0xBB3D);
}

// The register continues from any starting value exactly as the bitwise definition says.
TEST(HostlinkCRC16, ContinuesFromAnyRegisterAsTheBitwiseDefinition) {
  // The reference takes crc by value, so it works on its own copy: XOR the byte into the low bits,
  // then eight right shifts, applying 0xA001 whenever a 1 falls out.
  const auto bitwise = [](uint16_t crc, const std::string &bytes) {
    for (unsigned char byte : bytes) {
      crc ^= byte;
      for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                        : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
  };
  for (uint16_t start : {0x0001, 0x8000, 0x1234, 0xA001, 0xFFFF}) {
    EXPECT_EQ(CRC16(check.data(), check.size(), start).GetValue(), bitwise(start, check))
        << std::hex << start;
    CRC16 single(start);
    single.Add(static_cast<uint8_t>(0x5A));
    EXPECT_EQ(single.GetValue(), bitwise(start, "\x5A")) << std::hex << start;
  }
}

TEST(HostlinkCRC16, NullPointer) {
  // Three bytes go in first so that the register holds a real value, and the last check can tell
  // that neither null call disturbed it. Null is accepted with length 0 and refused with length 1.
  CRC16 crc(check.data(), 3);
  const uint16_t before = crc.GetValue();
  EXPECT_NO_THROW(crc.Add(nullptr, 0));
  try {
    crc.Add(nullptr, 1);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_THAT(e.what(), HasSubstr(") pData is NULL"));
  }
  EXPECT_EQ(crc.GetValue(), before);
}

TEST(HostlinkCRC16, TextForm) {
  // The text is always four upper-case hex digits, so small values keep their leading zeros.
  EXPECT_EQ(CRC16(0x00AF).ToString(), "0x00AF");
  EXPECT_EQ(CRC16(0xFFFF).ToString(), "0xFFFF");
  std::ostringstream os;
  os << CRC16();
  EXPECT_EQ(os.str(), "0x0000");
}

TEST(HostlinkCRC16, XmlArchiveHoldsTheRegister) {
  std::stringstream xml;
  {
    // The archive writes its closing tags when destroyed, so this scope must end before the text
    // is examined and read back.
    boost::archive::xml_oarchive out(xml);
    const CRC16 crc(0xBB3D);
    out << boost::serialization::make_nvp("fileCRC", crc);
  }
  // The register is stored in decimal: 0xBB3D is 47933.
  EXPECT_THAT(xml.str(), HasSubstr("<crc>47933</crc>"));
  boost::archive::xml_iarchive in(xml);
  CRC16 back;
  in >> boost::serialization::make_nvp("fileCRC", back);
  EXPECT_EQ(back.GetValue(), 0xBB3D);
}

class HostlinkCRC16File : public Testing::TempDirTest {};

TEST_F(HostlinkCRC16File, ContentMatchesTheInMemoryValue) {
  // Empty, exact multiples of the 512-byte block (read until the empty read) and a tail.
  for (std::size_t size : {0u, 512u, 1024u, 700u}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      content[i] = static_cast<char>(i * 7 + 3);
    const std::string path = tmp.Write("f" + std::to_string(size), content);
    // A non-zero start shows that file content continues the current register instead of resetting
    // it; for size 0 the result must equal that of adding no bytes.
    CRC16 fromFile(0x1234);
    fromFile.AddFileContent(path);
    EXPECT_EQ(fromFile.GetValue(), CRC16(content.data(), size, 0x1234).GetValue()) << size;
  }
}

TEST_F(HostlinkCRC16File, MissingFileNamesPathAndErrno) {
  const std::string path = tmp.File("missing");
  try {
    CRC16().AddFileContent(path);
    FAIL() << "no exception";
  } catch (const CRC16::FileNotFound &e) {
    // Error 2 is ENOENT on Linux, so this text is tied to the platform's errno numbers.
    EXPECT_THAT(e.what(), HasSubstr("CRC16::AddFileContent could not open '" + path +
                                    "' for read: error=2 ("));
  }
}

TEST_F(HostlinkCRC16File, ReadFailureIsAnIOError) {
  // A directory opens but cannot be read.
  try {
    CRC16().AddFileContent(tmp.Path());
    FAIL() << "no exception";
  } catch (const CRC16::FileIOError &e) {
    // Error 21 is EISDIR on Linux: the failure comes from the read, hence FileIOError and not
    // FileNotFound.
    EXPECT_THAT(e.what(), HasSubstr("could not read '" + tmp.Path() + "': error=21 ("));
  }
}

} // namespace
} // namespace Brinewright::Hostlink
