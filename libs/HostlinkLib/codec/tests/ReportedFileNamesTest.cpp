#include "HostlinkLib/codec/ReportedFileNames.h"
#include "HostlinkLib/codec/HostFormattedFileDetails.h"
#include "HostlinkLib/codec/PPSByteStream.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace Brinewright::Hostlink::FCCMessage {
namespace {

using boost::gregorian::date;
using boost::posix_time::hours;
using boost::posix_time::minutes;
using boost::posix_time::ptime;
using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

TEST(HostlinkReportedNames, LocalToReported) {
  struct Case {
    std::string local;
    std::optional<std::string> reported; // nullopt: refused
  };
  const Case cases[] = {
      {"data.txt", "data    txt"},          {"README", "README     "},
      {"verylongname.text", "verylongtex"}, {"dir/log.c", "log     c  "},
      {"/abs/dir/x.y", "x       y  "},      {".", "           "},
      {".profile", "        pro"},          {"a.b.c", std::nullopt},
      {"my file.txt", std::nullopt},        {"tab\t.txt", std::nullopt},
      {"bell\a.txt", std::nullopt},         {"data.t\x7f", std::nullopt},
  };
  for (const Case &c : cases) {
    if (c.reported) {
      EXPECT_EQ(RealNameToReportedStr(c.local), *c.reported) << c.local;
    } else {
      try {
        RealNameToReported(c.local);
        ADD_FAILURE() << c.local << " accepted";
      } catch (const std::invalid_argument &e) {
        EXPECT_THAT(e.what(), HasSubstr(") RealNameToReported: realName ("));
        EXPECT_THAT(e.what(), HasSubstr("of reportedFileName has invalid characters"));
      }
    }
  }
}

TEST(HostlinkReportedNames, ReportedToLocal) {
  struct Case {
    std::string reported;
    std::optional<std::string> local;
  };
  const Case cases[] = {
      {"data    txt", "data.txt"},
      {"README     ", "README"},
      {"A          ", "A"},
      {"log     c  ", "log.c"},
      {"README\t\r\n  ", "README"}, // trailing white space of each part goes
      {"        pro", ".pro"},      // never a dot in a part, so never "." or ".."
      {" data   txt", std::nullopt},
      {"da/a    txt", std::nullopt},
      {"da.a    txt", std::nullopt},
      {"da\ta    txt", std::nullopt},
      {std::string("da\0a    txt", 11), std::nullopt},
      {"da\x1b"
       "a    txt",
       std::nullopt},
      {"data    t\nt", std::nullopt},
  };
  for (const Case &c : cases) {
    if (c.local) {
      EXPECT_EQ(ReportedStrToRealName(c.reported), *c.local) << c.reported;
    } else {
      try {
        ReportedStrToRealName(c.reported);
        ADD_FAILURE() << c.reported << " accepted";
      } catch (const std::invalid_argument &e) {
        EXPECT_THAT(e.what(), HasSubstr(") ReportedToRealName: base ("));
        EXPECT_THAT(e.what(), HasSubstr("of reportedFileName has invalid characters"));
      }
    }
  }
  // Control characters are escaped in the error text.
  try {
    ReportedStrToRealName(std::string("da\0a    txt", 11));
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_THAT(e.what(), HasSubstr("base (da\\x00a) or extension (txt)"));
  }
  try {
    ReportedStrToRealName(std::string(11, ' '));
    FAIL() << "eleven blanks accepted";
  } catch (const std::invalid_argument &e) {
    EXPECT_THAT(e.what(), HasSubstr(") ReportedToRealName: reportedFileName is empty"));
  }
}

TEST(HostlinkReportedNames, Unstringize) {
  EXPECT_EQ(Stringize(Unstringize("abc")), "abc        ");
  EXPECT_EQ(Stringize(Unstringize("abcdefghijklmn")), "abcdefghijk");
  EXPECT_EQ(ReportedToRealName(RealNameToReported("data.txt")), "data.txt");
}

ptime Time(int y, int mo, int d, int h, int mi, int s) {
  return ptime(date(y, mo, d), hours(h) + minutes(mi) + boost::posix_time::seconds(s));
}

Bytes Bytes6(const _DATE_TIME_ &d) {
  return {d.hour, d.minute, d.second, d.month, d.day, d.year};
}

_DATE_TIME_ DateTime(const Bytes &b) {
  _DATE_TIME_ d;
  d.hour = b[0];
  d.minute = b[1];
  d.second = b[2];
  d.month = b[3];
  d.day = b[4];
  d.year = b[5];
  return d;
}

TEST(HostlinkDateTimes, FromTheBoard) {
  const ptime fallback = Time(2000, 1, 1, 0, 0, 0);
  struct Case {
    Bytes bytes; // h m s month day year-2000
    ptime time;
  };
  const Case cases[] = {
      {{0x0D, 0x1E, 0x00, 0x0C, 0x1F, 0x18}, Time(2024, 12, 31, 13, 30, 0)},
      {{0x0D, 0x1E, 0x00, 0x01, 0x0F, 0x18}, Time(2024, 1, 15, 13, 30, 0)},
      {{23, 59, 59, 2, 29, 24}, Time(2024, 2, 29, 23, 59, 59)},
      {{0, 0, 0, 12, 31, 255}, Time(2255, 12, 31, 0, 0, 0)},
      {{0, 0, 0, 0, 1, 24}, fallback},  // month 0
      {{0, 0, 0, 13, 1, 24}, fallback}, // month 13
      {{0, 0, 0, 1, 0, 24}, fallback},  // day 0
      {{0, 0, 0, 1, 32, 24}, fallback}, // day 32
      {{24, 0, 0, 1, 1, 24}, fallback}, // hour 24
      {{0, 60, 0, 1, 1, 24}, fallback}, // minute 60
      {{0, 0, 60, 1, 1, 24}, fallback}, // second 60
      {{0, 0, 0, 2, 30, 24}, fallback}, // 30 February
      {{0, 0, 0, 4, 31, 24}, fallback}, // 31 April
      {{0, 0, 0, 2, 29, 23}, fallback}, // 29 February 2023
  };
  for (const Case &c : cases) {
    ptime time;
    Convert(DateTime(c.bytes), time);
    EXPECT_EQ(time, c.time) << ::testing::PrintToString(c.bytes);
  }
}

TEST(HostlinkDateTimes, ToTheBoard) {
  struct Case {
    ptime time;
    Bytes bytes;
  };
  const Case cases[] = {
      {Time(2024, 12, 31, 13, 30, 0), {0x0D, 0x1E, 0x00, 0x0C, 0x1F, 0x18}},
      {Time(2000, 1, 1, 0, 0, 0), {0, 0, 0, 1, 1, 0}},
      {Time(1999, 6, 1, 12, 0, 0), {0x0C, 0x00, 0x00, 0x06, 0x01, 0x00}},
      {Time(2300, 3, 4, 5, 6, 7), {5, 6, 7, 3, 4, 255}},
      {ptime(boost::posix_time::not_a_date_time), {0, 0, 0, 0, 1, 0}},
      {ptime(boost::posix_time::pos_infin), {0, 0, 0, 0, 1, 0}},
  };
  for (const Case &c : cases) {
    _DATE_TIME_ d;
    Convert(c.time, d);
    EXPECT_EQ(Bytes6(d), c.bytes) << c.time;
  }
  // Valid date-times round-trip.
  for (const ptime &t : {Time(2024, 12, 31, 13, 30, 0), Time(2024, 2, 29, 23, 59, 59),
                         Time(2255, 12, 31, 0, 0, 0)}) {
    _DATE_TIME_ d;
    Convert(t, d);
    ptime back;
    Convert(d, back);
    EXPECT_EQ(back, t);
  }
}

// A stand-in for the payload services' file state, with the getters the fillers read.
struct FakeDigest {
  std::array<uint8_t, 16> bytes{};
  const std::array<uint8_t, 16> &GetBytes() const { return bytes; }
};

struct FakeFileState {
  struct FileCheckValuesNotEstablished : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  std::string reportedName = "DATA    TXT";
  uint32_t size = 10;
  ptime created = Time(2024, 12, 31, 13, 30, 0);
  ptime modified = Time(2025, 1, 15, 14, 0, 1);
  bool checked = false;
  bool readOnly = false;
  std::optional<uint16_t> crc;
  std::optional<uint8_t> md5First;

  std::string GetReportedFileName() const { return reportedName; }
  uint32_t GetFileSize() const { return size; }
  ptime GetCreationTime() const { return created; }
  ptime GetModifiedTime() const { return modified; }
  bool GetFileChecked() const { return checked; }
  bool GetReadOnly() const { return readOnly; }
  CRC16 GetCRC() const {
    if (!crc)
      throw FileCheckValuesNotEstablished("File CRC check value not set yet");
    return CRC16(*crc);
  }
  FakeDigest GetMD5() const {
    if (!md5First)
      throw FileCheckValuesNotEstablished("File MD5 check value not set yet");
    FakeDigest digest;
    digest.bytes.fill(*md5First);
    return digest;
  }
  CRC16 GetCalculatedCRC() const { return CRC16(0x5678); }
  FakeDigest GetCalculatedMD5() const {
    FakeDigest digest;
    digest.bytes.fill(0x99);
    return digest;
  }
};

TEST(HostlinkFileDetails, Attributes) {
  struct Case {
    bool readOnly;
    bool checked;
    uint8_t attributes;
  };
  for (const Case &c : {Case{true, false, 1}, Case{false, false, 0}, Case{false, true, 1}}) {
    FakeFileState state;
    state.readOnly = c.readOnly;
    state.checked = c.checked;
    _ACK_FILE_LIST_RECORD_ record;
    record.fileID = 77;
    GetHostFormattedFileDetails_WithoutFileID(state, record);
    EXPECT_EQ(record.fileAttributes, c.attributes);
    EXPECT_EQ(Stringize(record.reportedName), "DATA    TXT");
    EXPECT_EQ(record.fileSize, 10u);
    EXPECT_EQ(record.fileID, 77u); // left to the caller
  }
}

TEST(HostlinkFileDetails, CheckValuesAndCalculations) {
  FakeFileState state;
  NewFileAvailable notice;
  notice.contentCRC = 0xFFFF;
  std::fill(std::begin(notice.contentMD5), std::end(notice.contentMD5), 0xFF);
  std::fill(std::begin(notice.calculatedMD5), std::end(notice.calculatedMD5), 0xFF);
  GetHostFormattedAdditionalDetails(state, notice);
  GetHostFormattedCalculations(state, notice);
  EXPECT_EQ(Bytes6(notice.creationTime), (Bytes{13, 30, 0, 12, 31, 24}));
  EXPECT_EQ(Bytes6(notice.modificationTime), (Bytes{14, 0, 1, 1, 15, 25}));
  EXPECT_EQ(notice.contentCRC, 0);
  EXPECT_EQ(Bytes(std::begin(notice.contentMD5), std::end(notice.contentMD5)), Bytes(16, 0));
  EXPECT_EQ(notice.calculatedCRC, 0);
  EXPECT_EQ(Bytes(std::begin(notice.calculatedMD5), std::end(notice.calculatedMD5)), Bytes(16, 0));

  state.crc = 0x1234;
  state.md5First = 0x42;
  state.checked = true;
  GetHostFormattedAdditionalDetails(state, notice);
  GetHostFormattedCalculations(state, notice);
  EXPECT_EQ(notice.contentCRC, 0x1234);
  EXPECT_EQ(Bytes(std::begin(notice.contentMD5), std::end(notice.contentMD5)), Bytes(16, 0x42));
  EXPECT_EQ(notice.calculatedCRC, 0x5678);
  EXPECT_EQ(Bytes(std::begin(notice.calculatedMD5), std::end(notice.calculatedMD5)),
            Bytes(16, 0x99));

  _ACK_FILE_LIST_DETAILED_RECORD_ detailed;
  GetHostFormattedAdditionalDetails(state, detailed);
  EXPECT_EQ(detailed.contentCRC, 0x1234);
  EXPECT_EQ(detailed.calculatedCRC, 0); // nothing fills the calculated fields here
}

} // namespace
} // namespace Brinewright::Hostlink::FCCMessage
