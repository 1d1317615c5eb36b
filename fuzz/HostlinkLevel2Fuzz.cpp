// Feeds arbitrary bytes to the board link's level-2 parsers: the wrapper read and its
// checks, the generic message parse, the command prefix, every command record and the
// reported names and date-times. Beyond crashes and sanitizer reports, a finding is an
// exception other than the documented ones, or a reported name that would not stay one
// plain path component.
#include "HostlinkLib/codec/CommHeaderMessageGeneric.h"
#include "HostlinkLib/codec/Level2Records.h"
#include "HostlinkLib/codec/Level2Wrapper.h"
#include "HostlinkLib/codec/PPSByteStream.h"
#include "HostlinkLib/codec/ReportedFileNames.h"

#include "TarvoFramework/values/ByteStreamable.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Brinewright::Hostlink::FCCMessage;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::ByteStream;
using Brinewright::TarvoFramework::ContainerIn;

namespace {

// A record and, when it carries a count, the bytes that follow it.
template <class Record, class Count> void ReadCounted(const ByteArray &body, Count Record::*count) {
  try {
    Brinewright::Hostlink::PPSByteStream in(body);
    _CMD_FMT_COMMON_ prefix;
    Record record;
    in >> prefix >> record;
    if (count) {
      ByteArray bytes;
      ContainerIn<ByteArray>(bytes, record.*count).StreamIn(in);
    }
    in.VerifyExhausted("record");
  } catch (const ByteStream::StreamUnderflow &) {
  } catch (const ByteStream::CompleteWithBytesRemaining &) {
  }
}

template <class Record> void Read(const ByteArray &body) {
  try {
    Brinewright::Hostlink::PPSByteStream in(body);
    Record record;
    in >> record;
  } catch (const ByteStream::StreamUnderflow &) {
  }
}

void CheckName(const std::string &bytes) {
  try {
    const std::string name = ReportedStrToRealName(bytes);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      std::abort();
    for (char c : name)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        std::abort();
  } catch (const std::invalid_argument &) {
  }
}

void CheckDateTime(const uint8_t *b) {
  _DATE_TIME_ d;
  d.hour = b[0];
  d.minute = b[1];
  d.second = b[2];
  d.month = b[3];
  d.day = b[4];
  d.year = b[5];
  boost::posix_time::ptime time;
  Convert(d, time);
  const boost::posix_time::ptime earliest(boost::gregorian::date(2000, 1, 1));
  const boost::posix_time::ptime latest(boost::gregorian::date(2256, 1, 1));
  if (time.is_special() || time < earliest || time >= latest)
    std::abort();
  // A converted time goes to the board and back unchanged.
  _DATE_TIME_ back;
  Convert(time, back);
  boost::posix_time::ptime again;
  Convert(back, again);
  if (again != time)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  const ByteArray bytes(data, size);

  // A forwarded command as the slave reads it.
  Level2Wrapper wrapper(Level2Wrapper::CRC_INCLUDED);
  try {
    Brinewright::Hostlink::PPSByteStream in(bytes);
    in >> wrapper;
    wrapper.VerifyReceived();
  } catch (const ByteStream::StreamUnderflow &) {
  } catch (const std::runtime_error &) {
  }
  const ByteArray &body = wrapper.GetBody();
  ReadCounted<_CMD_FMT_18_>(body, &_CMD_FMT_18_::dataCount);
  ReadCounted<_CMD_FMT_19_>(body, &_CMD_FMT_19_::dataCount);
  ReadCounted<_CMD_FMT_1E_>(body, &_CMD_FMT_1E_::textCount);
  ReadCounted<_CMD_FMT_1A_, uint8_t>(body, nullptr);
  ReadCounted<_CMD_FMT_1B_, uint16_t>(body, nullptr);
  ReadCounted<_CMD_FMT_1C_, uint8_t>(body, nullptr);
  ReadCounted<_CMD_FMT_10_, uint32_t>(body, nullptr);
  Read<ConsoleAck>(body);
  Read<NakWithDescription>(body);
  Read<_ACK_READ_FILE_>(body);
  Read<_ACK_FILE_LIST_DETAILED_RECORD_>(body);
  Read<NewFileAvailable>(body);
  Read<_TELEMETRY_91_>(body);
  try {
    Brinewright::Hostlink::PPSByteStream in(body);
    XBeeDataRequestWrapper xbee(uint16_t(0), 0, XBeeDataRequestWrapper::DefaultFormat);
    in >> xbee;
  } catch (const ByteStream::StreamUnderflow &) {
  }

  // The generic message, with a record size the input chooses.
  if (size > 0) {
    try {
      CommHeaderMessageGeneric message(data[0] % 32, (data[0] & 0x80) != 0, bytes, 1);
      ByteArray out;
      message.ToArray(out, true);
      (void)message.ToString();
    } catch (const CommHeaderMessageGeneric::BadCRC &) {
    } catch (const std::invalid_argument &) {
    }
  }
  try {
    (void)CommHeaderMessageGeneric::ContainedCmd(data, static_cast<uint32_t>(size));
  } catch (const CommHeaderMessageGeneric::NotACommand &) {
  } catch (const std::invalid_argument &) {
  }

  if (size >= 11)
    CheckName(std::string(reinterpret_cast<const char *>(data), 11));
  if (size >= 6)
    CheckDateTime(data + size - 6);
  return 0;
}
