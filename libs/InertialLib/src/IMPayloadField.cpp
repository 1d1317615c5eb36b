/*
 * Holds one packet field in the form in which it is sent: a length byte, a descriptor byte and the
 * data. The set half of the code is not stored, so the full code can only be had together with the
 * packet that carries the field.
 */
#include "InertialLib/IMPayloadField.h"

#include "InertialLib/IMPacket.h"
#include "InertialLib/Inertial3DMGXXRecords.h"
#include "TarvoFramework/values/ByteStream.h"

#include <boost/make_shared.hpp>

#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace Brinewright {
namespace Inertial3DXGXXLib {

using TarvoFramework::ByteArray;
using TarvoFramework::ByteStream;

IMPayloadField::IMPayloadField(const EDesc &code) {
  SetData(code);
}

IMPayloadField::IMPayloadField(const EDesc &code, const ByteArray &data) {
  SetData(code, data);
}

void IMPayloadField::SetData(const EDesc &code) {
  SetData(code, ByteArray());
}

void IMPayloadField::SetData(const EDesc &code, const ByteArray &data) {
  // Must precede the cast below, since the length has to fit in one byte.
  if (data.size() > MaxDataSize)
    throw std::invalid_argument("IMPayloadField: payloadData is too long to be valid");
  ByteArray field;
  field.reserve(data.size() + 2);
  // The length counts itself and the descriptor: 12 data bytes give 14.
  field.push_back(static_cast<unsigned char>(data.size() + 2));
  field.push_back(GetFieldDesc(code));
  field.insert(field.end(), data.begin(), data.end());
  // Swapped in last, so an exception on the way leaves the old contents.
  allData.swap(field);
}

boost::shared_ptr<ByteArray> IMPayloadField::GetPayloadData() const {
  // Null means that there is no field at all; a field without data gives an empty array.
  if (allData.size() < 2)
    return {};
  return boost::make_shared<ByteArray>(allData.begin() + 2, allData.end());
}

unsigned char IMPayloadField::GetDescriptionByte() const {
  if (allData.size() < 2)
    throw std::runtime_error(
        "(IMPayloadField::GetDescription) not enough data to get description byte");
  return allData[1];
}

EDesc IMPayloadField::GetDescription(const IMPacket &packet) const {
  return GetIMDesc(packet.GetDescriptionByte(), GetDescriptionByte());
}

boost::shared_ptr<IMPayloadField> IMPayloadField::Duplicate() const {
  return boost::make_shared<IMPayloadField>(*this);
}

std::string IMPayloadField::ToString() const {
  // The minimum keeps the start of the range from passing its end when fewer than two bytes are
  // held.
  const ByteArray data(allData.begin() + std::min<std::size_t>(allData.size(), 2), allData.end());
  ByteStream stream(TarvoFramework::BitConvert::BigEndian, data, 0, 0);
  float angles[3];
  for (float &angle : angles) {
    Deserial(stream, angle);
    angle *= 57.29578f;
  }
  std::ostringstream text;
  text << std::setprecision(10) << "roll=" << angles[0] << " pitch=" << angles[1]
       << " yaw=" << angles[2] << " bytes=" << allData.ToStringSplitView();
  return text.str();
}

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
