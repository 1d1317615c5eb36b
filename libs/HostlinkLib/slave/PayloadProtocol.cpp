#include "HostlinkLib/slave/PayloadProtocol.h"

#include <algorithm>

namespace Brinewright::Hostlink::PayloadProtocol {

void _BWT_ID_PACKET_::SetSerialNumber(const std::string &text) {
  std::fill(std::begin(serialNumber), std::end(serialNumber), ' ');
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), serialNumberSize), serialNumber);
}

void _BWT_ID_PACKET_::SetDescription(const std::string &text) {
  std::fill(std::begin(description), std::end(description), '\0');
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), descriptionSize - 1), description);
}

ByteStream &operator<<(ByteStream &s, const _BWT_GENERIC_ACK_ &r) {
  return s << r.messageType;
}
ByteStream &operator>>(ByteStream &s, _BWT_GENERIC_ACK_ &r) {
  return s >> r.messageType;
}
ByteStream &operator<<(ByteStream &s, const BWTGenericAck &r) {
  return s << r.ack;
}
ByteStream &operator>>(ByteStream &s, BWTGenericAck &r) {
  return s >> r.ack;
}

ByteStream &operator<<(ByteStream &s, const RESPONSE_HEADER_WITH_FORMAT &r) {
  return s << r.responseFormat;
}
ByteStream &operator>>(ByteStream &s, RESPONSE_HEADER_WITH_FORMAT &r) {
  return s >> r.responseFormat;
}
ByteStream &operator<<(ByteStream &s, const BWTGenericAckWithFormat &r) {
  return s << r.ack << r.format;
}
ByteStream &operator>>(ByteStream &s, BWTGenericAckWithFormat &r) {
  return s >> r.ack >> r.format;
}

ByteStream &operator<<(ByteStream &s, const _BWT_ACK_COUNT_WRAPPER_ &r) {
  return s << r.count1 << r.count2;
}
ByteStream &operator>>(ByteStream &s, _BWT_ACK_COUNT_WRAPPER_ &r) {
  return s >> r.count1 >> r.count2;
}
ByteStream &operator<<(ByteStream &s, const BWTAckCountWrapper &r) {
  return s << r.ack << r.counts;
}
ByteStream &operator>>(ByteStream &s, BWTAckCountWrapper &r) {
  return s >> r.ack >> r.counts;
}

ByteStream &operator<<(ByteStream &s, const BWTGenericNak &r) {
  s << r.ack << static_cast<uint8_t>(r.reason);
  for (uint8_t byte : r.trailing)
    s << byte;
  return s;
}
ByteStream &operator>>(ByteStream &s, BWTGenericNak &r) {
  uint8_t reason = 0;
  s >> r.ack >> reason;
  r.reason = static_cast<ENakSummary>(reason);
  r.trailing.clear();
  while (s.CountRemaining() > 0)
    r.trailing.push_back(s.Get());
  return s;
}

ByteStream &operator<<(ByteStream &s, const _BWT_REQUEST_ID_ &r) {
  return s << r.word0 << r.word1;
}
ByteStream &operator>>(ByteStream &s, _BWT_REQUEST_ID_ &r) {
  return s >> r.word0 >> r.word1;
}

ByteStream &operator<<(ByteStream &s, const _BWT_ID_PACKET_ &r) {
  s << r.firstWord << r.deviceType << r.boardAddress;
  for (char c : r.serialNumber)
    s << c;
  s << r.reserved << r.pollingRate << r.flags << r.firmwareMajor << r.firmwareMinor
    << r.firmwareRevision;
  // The description always ends in a NUL on the wire.
  for (unsigned i = 0; i + 1 < _BWT_ID_PACKET_::descriptionSize; ++i)
    s << r.description[i];
  return s << '\0';
}
ByteStream &operator>>(ByteStream &s, _BWT_ID_PACKET_ &r) {
  s >> r.firstWord >> r.deviceType >> r.boardAddress;
  for (char &c : r.serialNumber)
    s >> c;
  s >> r.reserved >> r.pollingRate >> r.flags >> r.firmwareMajor >> r.firmwareMinor >>
      r.firmwareRevision;
  for (char &c : r.description)
    s >> c;
  return s;
}

ByteStream &operator<<(ByteStream &s, const TIMESTAMP &r) {
  return s << r.second << r.minute << r.hour << r.day << r.month << r.year;
}
ByteStream &operator>>(ByteStream &s, TIMESTAMP &r) {
  return s >> r.second >> r.minute >> r.hour >> r.day >> r.month >> r.year;
}

ByteStream &operator<<(ByteStream &s, const _BWT_REQUEST_PIB_STATUS_ &r) {
  return s << r.time << r.latitude << r.longitude << r.fix;
}
ByteStream &operator>>(ByteStream &s, _BWT_REQUEST_PIB_STATUS_ &r) {
  return s >> r.time >> r.latitude >> r.longitude >> r.fix;
}

ByteStream &operator<<(ByteStream &s, const _BWT_PIB_STATUS_ &r) {
  return s << r.field0 << r.field2 << r.field4 << r.field6 << r.field7 << r.field8 << r.field9
           << r.field10 << r.field11;
}
ByteStream &operator>>(ByteStream &s, _BWT_PIB_STATUS_ &r) {
  return s >> r.field0 >> r.field2 >> r.field4 >> r.field6 >> r.field7 >> r.field8 >> r.field9 >>
         r.field10 >> r.field11;
}

ByteStream &operator<<(ByteStream &s, const _PYLD_POWER_NOTIFICATION_ &r) {
  return s << r.value0 << r.value1 << r.value2;
}
ByteStream &operator>>(ByteStream &s, _PYLD_POWER_NOTIFICATION_ &r) {
  return s >> r.value0 >> r.value1 >> r.value2;
}

ByteStream &operator<<(ByteStream &s, const _ACK_PYLD_POWER_NOTIFICATION_RECORD_ &r) {
  return s << r.mainTaskAddress << r.boardID << r.one << r.powerOffDelay << r.powerOnDelay;
}
ByteStream &operator>>(ByteStream &s, _ACK_PYLD_POWER_NOTIFICATION_RECORD_ &r) {
  return s >> r.mainTaskAddress >> r.boardID >> r.one >> r.powerOffDelay >> r.powerOnDelay;
}

ByteStream &operator<<(ByteStream &s, const _BWT_FLOAT_COMMAND_ACK_WRAPPER_ &r) {
  return s << r.word0 << r.word1;
}
ByteStream &operator>>(ByteStream &s, _BWT_FLOAT_COMMAND_ACK_WRAPPER_ &r) {
  return s >> r.word0 >> r.word1;
}

ByteStream &operator<<(ByteStream &s, const _SEND_FWD_ICD_MESSAGE_HEADER_ &r) {
  return s << r.first << r.level2Form;
}
ByteStream &operator>>(ByteStream &s, _SEND_FWD_ICD_MESSAGE_HEADER_ &r) {
  return s >> r.first >> r.level2Form;
}

} // namespace Brinewright::Hostlink::PayloadProtocol
