#include "InertialSimFields.h"

#include "InertialLib/IMPacket.h"
#include "InertialLib/Inertial3DMGXXProtocol.h"
#include "TarvoFramework/values/ByteStream.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <cstdint>
#include <cstring>

namespace Brinewright {
namespace InertialSim {

using TarvoFramework::ByteArray;
using TarvoFramework::ByteStream;

void PutFloat(ByteStream &stream, float value) {
  std::uint32_t image;
  std::memcpy(&image, &value, sizeof image);
  stream << static_cast<unsigned>(image);
}

void PutDouble(ByteStream &stream, double value) {
  unsigned long long image;
  std::memcpy(&image, &value, sizeof image);
  stream << image;
}

IMPayloadField VectorField(EDesc code, float x, float y, float z) {
  ByteStream data(TarvoFramework::BitConvert::BigEndian);
  for (float value : {x, y, z})
    PutFloat(data, value);
  return IMPayloadField(code, data.AsBytes());
}

IMPayloadField BeaconedTimestampField(unsigned char status, unsigned seconds,
                                      unsigned nanoseconds) {
  ByteStream data(TarvoFramework::BitConvert::BigEndian);
  data << status << seconds << nanoseconds;
  return IMPayloadField(Inertial3DXGXXLib::AHRS_BEACONED_TIMESTAMP, data.AsBytes());
}

IMPayloadField UTCTimeField(unsigned short year, unsigned char month, unsigned char day,
                            unsigned char hour, unsigned char minute, unsigned char second,
                            unsigned milliseconds, unsigned short flags) {
  ByteStream data(TarvoFramework::BitConvert::BigEndian);
  data << year << month << day << hour << minute << second << milliseconds << flags;
  return IMPayloadField(Inertial3DXGXXLib::GPS_UTC_TIME, data.AsBytes());
}

IMPayloadField LLHPositionField(double latitude, double longitude, double heightEllipsoid,
                                double heightMSL, float horizontalAccuracy, float verticalAccuracy,
                                unsigned short flags) {
  ByteStream data(TarvoFramework::BitConvert::BigEndian);
  for (double value : {latitude, longitude, heightEllipsoid, heightMSL})
    PutDouble(data, value);
  PutFloat(data, horizontalAccuracy);
  PutFloat(data, verticalAccuracy);
  data << flags;
  return IMPayloadField(Inertial3DXGXXLib::GPS_LLH_POSITION, data.AsBytes());
}

IMPayloadField NEDVelocityField(float north, float east, float down, float speed, float groundSpeed,
                                float heading, float speedAccuracy, float headingAccuracy,
                                unsigned short flags) {
  ByteStream data(TarvoFramework::BitConvert::BigEndian);
  for (float value :
       {north, east, down, speed, groundSpeed, heading, speedAccuracy, headingAccuracy})
    PutFloat(data, value);
  data << flags;
  return IMPayloadField(Inertial3DXGXXLib::GPS_NED_VELOCITY, data.AsBytes());
}

ByteArray Framed(unsigned char set, const ByteArray &payload) {
  ByteArray bytes;
  bytes.push_back(Inertial3DXGXXLib::IMPacket::SyncByte1);
  bytes.push_back(Inertial3DXGXXLib::IMPacket::SyncByte2);
  bytes.push_back(set);
  bytes.push_back(static_cast<unsigned char>(payload.size()));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  const unsigned short sum = TarvoFramework::FletcherSum(bytes.begin(), bytes.end());
  bytes.push_back(static_cast<unsigned char>(sum & 0xFF));
  bytes.push_back(static_cast<unsigned char>(sum >> 8));
  return bytes;
}

ByteArray Acknowledgement(const ByteArray &bytes) {
  const Inertial3DXGXXLib::IMPacket command(bytes);
  ByteArray payload;
  for (unsigned i = 0; i < command.GetFieldCount(); ++i) {
    const unsigned char ack[] = {4, Inertial3DXGXXLib::ACK_FIELD,
                                 (*command.GetFieldBytes(i, true))[1], 0x00};
    payload.insert(payload.end(), ack, ack + sizeof ack);
  }
  return Framed(command.GetDescriptionByte(), payload);
}

std::string Acknowledge(const std::string &written) {
  const ByteArray bytes(written.data(), written.size());
  std::string answer;
  Inertial3DXGXXLib::Inertial3DMGXXProtocol::FrameBytes(
      bytes.begin(), bytes.end(),
      [&](ByteArray::const_iterator first, ByteArray::const_iterator last) {
        const ByteArray acknowledgement = Acknowledgement(ByteArray(first, last));
        answer.append(acknowledgement.begin(), acknowledgement.end());
      },
      [](ByteArray::const_iterator, ByteArray::const_iterator) {});
  return answer;
}

ByteArray Hex(const std::string &pairs) {
  std::string digits;
  for (char c : pairs)
    if (c != ' ')
      digits += c;
  ByteArray bytes;
  bytes.FromHexString(digits);
  return bytes;
}

} // namespace InertialSim
} // namespace Brinewright
