#pragma once

#include "InertialLib/EDesc.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace Brinewright {
namespace Inertial3DXGXXLib {

class IMPacket;

// One field of a sensor packet: its length byte (the whole field), its field descriptor and
// its data. The field knows only the low byte of its code; the set belongs to the packet.
class IMPayloadField {
public:
  // The most data a field's length byte can describe.
  static constexpr unsigned MaxDataSize = 252;

  // An empty field (a command without arguments).
  explicit IMPayloadField(const EDesc &code);
  IMPayloadField(const EDesc &code, const TarvoFramework::ByteArray &data);
  IMPayloadField(const IMPayloadField &) = default;
  IMPayloadField &operator=(const IMPayloadField &) = default;
  virtual ~IMPayloadField() = default;

  void SetData(const EDesc &code);
  // std::invalid_argument for more than MaxDataSize bytes, leaving the field unchanged.
  void SetData(const EDesc &code, const TarvoFramework::ByteArray &data);

  // Length byte, descriptor byte and data.
  const TarvoFramework::ByteArray &GetAllData() const { return allData; }
  // The data after the two header bytes; null when the field holds fewer than 2 bytes.
  boost::shared_ptr<TarvoFramework::ByteArray> GetPayloadData() const;
  // std::runtime_error when the field holds fewer than 2 bytes.
  unsigned char GetDescriptionByte() const;
  // The whole code, with the packet's descriptor set.
  EDesc GetDescription(const IMPacket &packet) const;
  boost::shared_ptr<IMPayloadField> Duplicate() const;

  // The first 12 data bytes as roll, pitch and yaw in degrees, then a dump of the field;
  // ByteStream::StreamUnderflow for less data.
  virtual std::string ToString() const;

private:
  TarvoFramework::ByteArray allData;
};

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
