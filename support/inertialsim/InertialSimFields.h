#pragma once

// The sensor's side of the data fields: values encoded big-endian into the fields that the
// simulated sensor streams and that tests feed to the decoders.

#include "InertialLib/EDesc.h"
#include "InertialLib/IMPayloadField.h"
#include "TarvoFramework/values/ByteArray.h"

#include <string>

namespace Brinewright {
namespace TarvoFramework {
class ByteStream;
}
namespace InertialSim {

using Inertial3DXGXXLib::EDesc;
using Inertial3DXGXXLib::IMPayloadField;

void PutFloat(TarvoFramework::ByteStream &stream, float value);
void PutDouble(TarvoFramework::ByteStream &stream, double value);

// Three singles (radians for the Euler angles and the gyro vector).
IMPayloadField VectorField(EDesc code, float x, float y, float z);
IMPayloadField BeaconedTimestampField(unsigned char status, unsigned seconds, unsigned nanoseconds);
IMPayloadField UTCTimeField(unsigned short year, unsigned char month, unsigned char day,
                            unsigned char hour, unsigned char minute, unsigned char second,
                            unsigned milliseconds, unsigned short flags);
IMPayloadField LLHPositionField(double latitude, double longitude, double heightEllipsoid,
                                double heightMSL, float horizontalAccuracy, float verticalAccuracy,
                                unsigned short flags);
IMPayloadField NEDVelocityField(float north, float east, float down, float speed, float groundSpeed,
                                float heading, float speedAccuracy, float headingAccuracy,
                                unsigned short flags);

// The bytes of a packet of the descriptor set around any payload, with good check bytes.
TarvoFramework::ByteArray Framed(unsigned char set, const TarvoFramework::ByteArray &payload);

// The sensor's plain answer to one command packet: one acknowledgement field (no error) per
// command field, in the command's descriptor set. For tests that play the sensor themselves.
TarvoFramework::ByteArray Acknowledgement(const TarvoFramework::ByteArray &command);

// What the sensor answers to whatever a driver wrote: the acknowledgement of every whole
// packet in it, in order (a packet cut off at the end gets none). For tests that hand the
// driver an in-memory line and answer from its writes.
std::string Acknowledge(const std::string &written);

// Bytes written as hexadecimal pairs, blanks between them allowed: "75 65 01 02".
TarvoFramework::ByteArray Hex(const std::string &pairs);

} // namespace InertialSim
} // namespace Brinewright
