// Feeds arbitrary bytes to the inertial sensor's framer (whole, and in chunks whose size the
// input chooses), then to the packet checks, the field walk, the packet text and every field
// record. Beyond crashes and sanitizer reports, a finding is: an exception other than the
// documented ones; a framer that loses, duplicates or reorders bytes, or decides differently
// when the bytes arrive in pieces; a framed packet that the packet checks refuse; a packet
// whose fields do not match its bytes; a record or report row whose columns differ from its
// headings; or a recorded packet that the decoder cannot describe.
#include "FuzzRequire.h"
#include "InertialLib/IMPacket.h"
#include "InertialLib/Inertial3DMGXXCustomMessages.h"
#include "InertialLib/Inertial3DMGXXProtocol.h"
#include "InertialLib/Inertial3DMGXXRecords.h"
#include "TarvoFramework/values/ByteStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Brinewright::Inertial3DXGXXLib;
using Brinewright::Fuzzing::Require;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::ByteStream;
using P = Inertial3DMGXXProtocol;

namespace {

std::size_t Columns(const std::string &row) {
  return std::count(row.begin(), row.end(), ',') + 1;
}

template <class Record> void Decode(const IMPayloadField &field) {
  Record record;
  try {
    record.FromPayload(field);
  } catch (const ByteStream::StreamUnderflow &) {
  } catch (const ByteStream::CompleteWithBytesRemaining &) {
  }
  Require(Columns(record.ToString(true)) == Columns(Record::GetHeadings()));
  record.ToString(false);
}

void DecodeAll(const IMPayloadField &field) {
  Decode<P::AHRSBeaconedTimestamp>(field);
  Decode<P::AHRSEulerAngles>(field);
  Decode<P::AHRSScaledAccelerometerVector>(field);
  Decode<P::AHRSScaledGyroVector>(field);
  Decode<P::AHRSScaledMagnetometerVector>(field);
  Decode<P::AHRSDeltaThetaVector>(field);
  Decode<P::AHRSDeltaVelocityVector>(field);
  Decode<P::AHRSOrientationMatrix>(field);
  Decode<P::AHRSOrientationUpdateMatrix>(field);
  Decode<P::GPSUTCTime>(field);
  Decode<P::GPSLLHPosition>(field);
  Decode<P::GPSNEDVelocity>(field);
}

// The recorded-packet decoder never throws; a CSV row that is no error has the columns of
// its report's headings.
void CheckConversion(const ByteArray &bytes) {
  using Messages = Inertial3DMGXXCustomMessages;
  for (bool csv : {true, false}) {
    std::string text, kind;
    Messages::ConvertToString(bytes.begin(), bytes.end(), csv, text, kind);
    Require(!text.empty());
    if (csv && text.rfind("ERROR,", 0) != 0)
      Require(Columns(text) == Columns(kind == "AHRS" ? Messages::AHRSReport::GetHeadings()
                                                      : Messages::GPSReport::GetHeadings()));
  }
}

void CheckPacket(const ByteArray &bytes) {
  CheckConversion(bytes);
  std::unique_ptr<IMPacket> parsed;
  try {
    parsed = std::make_unique<IMPacket>(bytes);
  } catch (const std::invalid_argument &) {
    return;
  }
  const IMPacket &packet = *parsed;
  Require(packet.AsArray() == bytes);
  packet.ToString();
  const unsigned count = packet.GetFieldCount();
  Require(!packet.GetFieldBytes(count, false));
  for (unsigned i = 0; i < count; ++i) {
    const auto fieldBytes = packet.GetFieldBytes(i, true);
    Require(fieldBytes && fieldBytes->size() == (*fieldBytes)[0]);
    try {
      const auto field = packet.GetField(i, true);
      Require(field->GetAllData() == *fieldBytes);
      Require(field->GetDescription(packet) == GetIMDesc(bytes[2], (*fieldBytes)[1]));
      DescribeIMDesc(field->GetDescription(packet));
      DecodeAll(*field);
      try {
        field->ToString();
      } catch (const ByteStream::StreamUnderflow &) {
      }
    } catch (const std::invalid_argument &) {
      Require(fieldBytes->size() == 255); // more data than a field may carry
    }
  }
}

using Iterator = Inertial3DMGXXProtocol::Iterator;

// What the framer made of a stream fed in pieces of the size (0: whole): the packets and
// discarded runs in order, neighbouring runs joined, and the bytes left waiting.
struct Framing {
  std::vector<std::pair<bool, ByteArray>> pieces; // true for a packet
  ByteArray rest;

  Framing(const ByteArray &stream, std::size_t piece) {
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t count = piece ? std::min(piece, stream.size() - at) : stream.size();
      rest.insert(rest.end(), stream.begin() + at, stream.begin() + at + count);
      at += count;
      const std::size_t used = Inertial3DMGXXProtocol::FrameBytes(
          rest.begin(), rest.end(), [this](Iterator f, Iterator l) { Add(true, f, l); },
          [this](Iterator f, Iterator l) { Add(false, f, l); });
      Require(used <= rest.size());
      rest.erase(rest.begin(), rest.begin() + used);
    }
  }

  void Add(bool packet, Iterator first, Iterator last) {
    Require(first < last);
    if (!packet && !pieces.empty() && !pieces.back().first)
      pieces.back().second.insert(pieces.back().second.end(), first, last);
    else
      pieces.emplace_back(packet, ByteArray(first, last));
  }
};

void CheckFramer(const ByteArray &stream, std::size_t piece) {
  const Framing whole(stream, 0), split(stream, piece);
  Require(whole.pieces == split.pieces && whole.rest == split.rest);
  ByteArray joined;
  for (const auto &framed : whole.pieces) {
    joined.insert(joined.end(), framed.second.begin(), framed.second.end());
    if (!framed.first)
      continue;
    // Packets too short to hold a field are framed, and refused by the packet checks.
    try {
      IMPacket{framed.second};
    } catch (const std::invalid_argument &) {
      Require(framed.second.size() < IMPacket::MinSize);
    }
    CheckPacket(framed.second);
  }
  joined.insert(joined.end(), whole.rest.begin(), whole.rest.end());
  Require(joined == stream);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const ByteArray bytes(data + 1, size - 1);
  CheckPacket(bytes);
  CheckFramer(bytes, data[0] % 16 + 1);
  return 0;
}
