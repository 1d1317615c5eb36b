// Feeds arbitrary bytes to the inertial sensor's packet checks, the field walk, the packet
// text and every field record. Beyond crashes and sanitizer reports, a finding is: an
// exception other than the documented ones, a packet that is accepted but does not build
// back to its bytes field by field, or a record row whose columns differ from its headings.
#include "InertialLib/IMPacket.h"
#include "InertialLib/Inertial3DMGXXRecords.h"
#include "TarvoFramework/ByteStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

using namespace Brinewright::Inertial3DXGXXLib;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::ByteStream;
using P = Inertial3DMGXXProtocol;

namespace {

void Require(bool condition) {
  if (!condition)
    std::abort();
}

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

void CheckPacket(const ByteArray &bytes) {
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const ByteArray bytes(data, size);
  CheckPacket(bytes);
  return 0;
}
