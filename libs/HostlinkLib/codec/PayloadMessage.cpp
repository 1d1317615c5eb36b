#include "HostlinkLib/codec/PayloadMessage.h"
#include "TarvoFramework/values/TextUtilities.h"

#include "HostlinkLib/codec/FormatMessage.h"
#include "TarvoFramework/values/Exception.h"

#include <stdexcept>

namespace Brinewright::Hostlink {

namespace {

[[noreturn]] void ThrowInvalid(const char *argument, const char *file, int line,
                               const std::string &text) {
  throw TarvoFramework::InvalidArgument(argument, FormatMessage(file, line, text).c_str());
}

} // namespace

// ---- Header ----

void PayloadMessage::Header::TestMessageType(uint16_t type) {
  if (type & flagMask)
    throw std::invalid_argument("Message type cannot set mask 0x" +
                                TarvoFramework::HexText(flagMask, 4));
}

PayloadMessage::Header::Header(uint16_t type, uint16_t source, uint16_t destination,
                               uint16_t transactionID, uint16_t length)
    : typeWord_(type), source_(source), destination_(destination), transactionID_(transactionID),
      messageLength_(length) {
  TestMessageType(type);
}

PayloadMessage::Header::Header(const TarvoFramework::ByteArray &bytes) {
  FromArray(bytes);
}

PayloadMessage::Header::Header(const TarvoFramework::ByteArray &bytes, uint16_t &offset,
                               CRC16 &crc) {
  FromArray(bytes, offset, crc);
}

void PayloadMessage::Header::SetMessageType(uint16_t type) {
  TestMessageType(type);
  typeWord_ = static_cast<uint16_t>((typeWord_ & flagMask) | type);
}

void PayloadMessage::Header::SetNoAckHaveMessagesFlag(bool flag) {
  typeWord_ = static_cast<uint16_t>(flag ? (typeWord_ | flagMask) : (typeWord_ & ~flagMask));
}

bool PayloadMessage::Header::operator==(const Header &other) const {
  return typeWord_ == other.typeWord_ && source_ == other.source_ &&
         destination_ == other.destination_ && transactionID_ == other.transactionID_ &&
         messageLength_ == other.messageLength_;
}

void PayloadMessage::Header::ToArray(TarvoFramework::ByteArray &out) const {
  out.clear();
  CRC16 unused;
  Put(out, messageLength_, unused);
  Put(out, destination_, unused);
  Put(out, source_, unused);
  Put(out, transactionID_, unused);
  Put(out, typeWord_, unused);
}

void PayloadMessage::Header::FromArray(const TarvoFramework::ByteArray &bytes) {
  uint16_t offset = 0;
  CRC16 unused;
  FromArray(bytes, offset, unused);
}

void PayloadMessage::Header::FromArray(const TarvoFramework::ByteArray &bytes, uint16_t &offset,
                                       CRC16 &crc) {
  Header read;
  read.messageLength_ = Get(bytes, offset, crc);
  read.destination_ = Get(bytes, offset, crc);
  read.source_ = Get(bytes, offset, crc);
  read.transactionID_ = Get(bytes, offset, crc);
  read.typeWord_ = Get(bytes, offset, crc);
  *this = read;
}

std::string PayloadMessage::Header::ToString() const {
  return "MessageType=" + PayloadMessage::ToString(GetMessageType()) +
         " HaveMessage/NoAck=" + (GetNoAckHaveMessagesFlag() ? "true" : "false") + " Source=0x" +
         TarvoFramework::HexText(source_, 4) + " Dest=0x" +
         TarvoFramework::HexText(destination_, 4) + " TransactionID=0x" +
         TarvoFramework::HexText(transactionID_, 4) +
         " MessageLength=" + std::to_string(messageLength_);
}

std::ostream &operator<<(std::ostream &os, const PayloadMessage::Header &header) {
  return os << header.ToString();
}

// ---- Message ----

PayloadMessage::PayloadMessage(const TarvoFramework::ByteArray &bytes) {
  FromArray(bytes);
}

PayloadMessage::PayloadMessage(const uint8_t *pData, uint16_t count) {
  FromArray(pData, count);
}

PayloadMessage::PayloadMessage(uint16_t type, uint16_t source, uint16_t destination,
                               uint16_t transactionID, const TarvoFramework::ByteArray &data)
    : header_(type, source, destination, transactionID, overheadSize) {
  SetDataBytes(data.data(), data.size());
}

PayloadMessage::PayloadMessage(uint16_t type, uint16_t source, uint16_t destination,
                               uint16_t transactionID, const uint8_t *pData, uint16_t count)
    : header_(type, source, destination, transactionID, overheadSize) {
  SetDataBytes(pData, pData ? count : 0);
}

uint16_t PayloadMessage::CalculateCRC() const {
  TarvoFramework::ByteArray header;
  header_.ToArray(header);
  CRC16 crc;
  crc.Add(header).Add(data_);
  return crc.GetValue();
}

uint16_t PayloadMessage::CalculateCRC(const uint8_t *pData, uint16_t count) {
  return CRC16(pData, count).GetValue();
}

void PayloadMessage::Update() {
  crc_ = CalculateCRC();
}

void PayloadMessage::SetDestinationAddress(uint16_t address) {
  if (address == header_.GetDestinationAddress())
    return;
  header_.SetDestinationAddress(address);
  Update();
}

void PayloadMessage::SetSourceAddress(uint16_t address) {
  if (address == header_.GetSourceAddress())
    return;
  header_.SetSourceAddress(address);
  Update();
}

void PayloadMessage::SetTransactionID(uint16_t id) {
  if (id == header_.GetTransactionID())
    return;
  header_.SetTransactionID(id);
  Update();
}

void PayloadMessage::SetNoAckHaveMessagesFlag(bool flag) {
  if (flag == header_.GetNoAckHaveMessagesFlag())
    return;
  header_.SetNoAckHaveMessagesFlag(flag);
  Update();
}

void PayloadMessage::SetMessageType(uint16_t type) {
  Header::TestMessageType(type);
  if (type == header_.GetMessageType())
    return;
  header_.SetMessageType(type);
  Update();
}

void PayloadMessage::SetData(const TarvoFramework::ByteArray &data) {
  SetDataBytes(data.data(), data.size());
}

void PayloadMessage::SetData(const uint8_t *pData, uint16_t count) {
  SetDataBytes(pData, pData ? count : 0);
}

void PayloadMessage::ClearData() {
  SetDataBytes(nullptr, 0);
}

// The length field is 16 bits wide, so the data cannot exceed 0xFFFF - 12 bytes.
void PayloadMessage::SetDataBytes(const uint8_t *pData, std::size_t count) {
  if (count > 0xFFFFu - overheadSize)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__,
                                   "data of " + std::to_string(count) +
                                       " bytes does not fit a message (at most 65523)");
  data_.assign(pData, count);
  header_.SetMessageLength(static_cast<uint16_t>(count + overheadSize));
  Update();
}

void PayloadMessage::ToArray(TarvoFramework::ByteArray &out) const {
  header_.ToArray(out);
  out.insert(out.end(), data_.begin(), data_.end());
  const uint16_t crc = CalculateCRC();
  out.push_back(static_cast<uint8_t>(crc & 0xFF));
  out.push_back(static_cast<uint8_t>(crc >> 8));
}

void PayloadMessage::FromArray(const uint8_t *pData, uint16_t count) {
  FromArray(TarvoFramework::ByteArray(pData, pData ? count : 0));
}

void PayloadMessage::FromArray(const TarvoFramework::ByteArray &bytes) {
  CRC16 crc;
  uint16_t offset = 0;
  const Header header(bytes, offset, crc);
  const std::size_t length = header.GetMessageLength();
  // Sizes are compared in full: an array longer than any message is refused, not wrapped.
  if (bytes.size() != length)
    ThrowInvalid("data", __FILE__, __LINE__,
                 header.ToString() + ":" + " expected " +
                     std::to_string(static_cast<long>(length) - headerSize) +
                     " bytes following header, but " + std::to_string(bytes.size() - headerSize) +
                     " were present");
  if (length < overheadSize)
    ThrowInvalid("data", __FILE__, __LINE__,
                 header.ToString() + ": message length " + std::to_string(length) +
                     " leaves no room for the CRC");
  const uint16_t dataLength = static_cast<uint16_t>(length - overheadSize);
  crc.Add(bytes.data() + headerSize, dataLength);
  uint16_t crcOffset = static_cast<uint16_t>(headerSize + dataLength);
  CRC16 unused;
  const uint16_t received = Get(bytes, crcOffset, unused);
  if (received != crc.GetValue())
    ThrowInvalid("data", __FILE__, __LINE__,
                 header.ToString() + ": CRC mismatch (calculated=" + crc.ToString() +
                     " in-message=" + CRC16(received).ToString() + ")");
  header_ = header;
  crc_ = received;
  data_.assign(bytes.begin() + headerSize, bytes.begin() + headerSize + dataLength);
}

bool PayloadMessage::operator==(const PayloadMessage &other) const {
  return header_ == other.header_ && data_ == other.data_ && crc_ == other.crc_;
}

void PayloadMessage::Put(TarvoFramework::ByteArray &out, uint16_t value, CRC16 &crc) {
  const uint8_t low = static_cast<uint8_t>(value & 0xFF);
  const uint8_t high = static_cast<uint8_t>(value >> 8);
  out.push_back(low);
  out.push_back(high);
  crc.Add(low).Add(high);
}

uint16_t PayloadMessage::Get(const TarvoFramework::ByteArray &bytes, uint16_t &offset, CRC16 &crc) {
  if (static_cast<std::size_t>(offset) + 2 > bytes.size())
    ThrowInvalid("output", __FILE__, __LINE__,
                 "Get: cannot read 16-bits at offset " + std::to_string(offset) + " in " +
                     std::to_string(bytes.size()) + "-byte array");
  const uint8_t low = bytes[offset];
  const uint8_t high = bytes[offset + 1];
  offset = static_cast<uint16_t>(offset + 2);
  crc.Add(low).Add(high);
  return static_cast<uint16_t>(low | (high << 8));
}

std::string PayloadMessage::ToString(uint16_t type) {
  switch (type) {
  case BWT_NAK:
    return "BWT_NAK";
  case BWT_ACK:
    return "BWT_ACK";
  case DATA_LINK_NAK:
    return "DATA_LINK_NAK";
  case DATA_LINK_ACK:
    return "DATA_LINK_ACK";
  case REQUEST_ID:
    return "REQUEST_ID";
  case FLOAT_TELEMETRY_DATA:
    return "FLOAT_TELEMETRY_DATA";
  case REQUEST_PIB_STATUS:
    return "REQUEST_PIB_STATUS";
  case SEND_FWD_ICD_CMD:
    return "SEND_FWD_ICD_CMD";
  case POWER_NOTIFICATION:
    return "POWER_NOTIFICATION";
  case REQUEST_WAITING_PACKET:
    return "REQUEST_WAITING_PACKET";
  case ACK_REQUESTED_PACKET:
    return "ACK_REQUESTED_PACKET";
  }
  return "MSGTYPE0x" + TarvoFramework::HexText(type, 4) + "?";
}

std::string PayloadMessage::ToString() const {
  return "header = { " + header_.ToString() + " }" + " payload = " + data_.ToString() + " crc=0x" +
         TarvoFramework::HexText(crc_, 4);
}

std::ostream &operator<<(std::ostream &os, const PayloadMessage &message) {
  return os << message.ToString();
}

} // namespace Brinewright::Hostlink
