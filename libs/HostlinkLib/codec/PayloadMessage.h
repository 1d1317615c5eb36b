#pragma once

#include "HostlinkLib/codec/CRC16.h"
#include "TarvoFramework/values/ByteArray.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace Brinewright::Hostlink {

// A level-1 board message: a ten-byte header (length, destination, source, transaction
// ID, type word), the data and a CRC-16 over header and data. Wire form, little-endian:
//   length(2) destination(2) source(2) transactionID(2) type(2) data(n) crc(2)
// where length = n + 12. Bit 15 of the type word is the no-ack (request) or
// have-messages (answer) flag.
class PayloadMessage {
public:
  enum MessageType : uint16_t {
    BWT_NAK = 0,
    BWT_ACK = 1,
    DATA_LINK_NAK = 4,
    DATA_LINK_ACK = 5,
    REQUEST_ID = 16,
    FLOAT_TELEMETRY_DATA = 21,
    REQUEST_PIB_STATUS = 34,
    SEND_FWD_ICD_CMD = 36,
    POWER_NOTIFICATION = 48,
    REQUEST_WAITING_PACKET = 64,
    ACK_REQUESTED_PACKET = 65,
  };

  static constexpr uint16_t flagMask = 0x8000;
  static constexpr uint16_t headerSize = 10;
  static constexpr uint16_t overheadSize = 12; // header and CRC

  class Header {
  public:
    Header() = default;
    // Refuses a type with the flag bit set.
    Header(uint16_t type, uint16_t source, uint16_t destination, uint16_t transactionID,
           uint16_t length);
    explicit Header(const TarvoFramework::ByteArray &bytes);
    // Reads from offset, advancing it and feeding the bytes into crc.
    Header(const TarvoFramework::ByteArray &bytes, uint16_t &offset, CRC16 &crc);
    Header(const Header &) = default;
    Header &operator=(const Header &) = default;
    virtual ~Header() = default;

    // std::invalid_argument when the flag bit is set in type.
    static void TestMessageType(uint16_t type);

    uint16_t GetMessageType() const { return typeWord_ & ~flagMask; }
    void SetMessageType(uint16_t type);
    bool GetNoAckHaveMessagesFlag() const { return (typeWord_ & flagMask) != 0; }
    void SetNoAckHaveMessagesFlag(bool flag);
    uint16_t GetSourceAddress() const { return source_; }
    void SetSourceAddress(uint16_t address) { source_ = address; }
    uint16_t GetDestinationAddress() const { return destination_; }
    void SetDestinationAddress(uint16_t address) { destination_ = address; }
    uint16_t GetTransactionID() const { return transactionID_; }
    void SetTransactionID(uint16_t id) { transactionID_ = id; }
    uint16_t GetMessageLength() const { return messageLength_; }
    void SetMessageLength(uint16_t length) { messageLength_ = length; }

    bool operator==(const Header &other) const;
    bool operator!=(const Header &other) const { return !(*this == other); }

    // Clears out and writes the five words in wire order.
    void ToArray(TarvoFramework::ByteArray &out) const;
    void FromArray(const TarvoFramework::ByteArray &bytes);
    void FromArray(const TarvoFramework::ByteArray &bytes, uint16_t &offset, CRC16 &crc);

    std::string ToString() const;

  private:
    uint16_t typeWord_ = 0;
    uint16_t source_ = 0;
    uint16_t destination_ = 0;
    uint16_t transactionID_ = 0;
    uint16_t messageLength_ = 0;
  };

  PayloadMessage() = default;
  PayloadMessage(const PayloadMessage &) = default;
  PayloadMessage &operator=(const PayloadMessage &) = default;
  virtual ~PayloadMessage() = default;
  // Parse forms (FromArray).
  explicit PayloadMessage(const TarvoFramework::ByteArray &bytes);
  PayloadMessage(const uint8_t *pData, uint16_t count);
  // Build forms; the type may not carry the flag bit (set it with SetNoAckHaveMessagesFlag).
  PayloadMessage(uint16_t type, uint16_t source, uint16_t destination, uint16_t transactionID,
                 const TarvoFramework::ByteArray &data);
  PayloadMessage(uint16_t type, uint16_t source, uint16_t destination, uint16_t transactionID,
                 const uint8_t *pData, uint16_t count);

  const Header &GetHeader() const { return header_; }
  const TarvoFramework::ByteArray &GetData() const { return data_; }
  void GetData(TarvoFramework::ByteArray &out) const { out = data_; }
  uint16_t GetDataLength() const { return static_cast<uint16_t>(data_.size()); }
  uint16_t GetMessageType() const { return header_.GetMessageType(); }
  bool GetNoAckHaveMessagesFlag() const { return header_.GetNoAckHaveMessagesFlag(); }
  uint16_t GetTransactionID() const { return header_.GetTransactionID(); }
  uint16_t GetSourceAddress() const { return header_.GetSourceAddress(); }
  uint16_t GetDestinationAddress() const { return header_.GetDestinationAddress(); }
  uint16_t GetCRC() const { return crc_; }
  uint16_t CalculateCRC() const;
  static uint16_t CalculateCRC(const uint8_t *pData, uint16_t count);

  void SetDestinationAddress(uint16_t address);
  void SetSourceAddress(uint16_t address);
  void SetTransactionID(uint16_t id);
  void SetNoAckHaveMessagesFlag(bool flag);
  void SetMessageType(uint16_t type);
  // An empty array, a null pointer or a count of 0 clear the data.
  void SetData(const TarvoFramework::ByteArray &data);
  void SetData(const uint8_t *pData, uint16_t count);
  void ClearData();
  // Recomputes and stores the CRC.
  void Update();

  // Clears out and writes the wire form with a freshly computed CRC.
  void ToArray(TarvoFramework::ByteArray &out) const;
  // Parses the wire form; TarvoFramework::InvalidArgument on a short header, a length that
  // does not match the array, a length below 12 or a CRC mismatch. The object is left
  // unchanged when parsing fails.
  void FromArray(const TarvoFramework::ByteArray &bytes);
  void FromArray(const uint8_t *pData, uint16_t count);

  bool operator==(const PayloadMessage &other) const;
  bool operator!=(const PayloadMessage &other) const { return !(*this == other); }

  // Little-endian 16-bit write and read that feed both bytes into crc. Get refuses to read
  // past the end (TarvoFramework::InvalidArgument "output").
  static void Put(TarvoFramework::ByteArray &out, uint16_t value, CRC16 &crc);
  static uint16_t Get(const TarvoFramework::ByteArray &bytes, uint16_t &offset, CRC16 &crc);

  // The type's name, or "MSGTYPE0x%04X?" for a type this link does not know.
  static std::string ToString(uint16_t type);
  std::string ToString() const;

private:
  void SetDataBytes(const uint8_t *pData, std::size_t count);

  Header header_;
  TarvoFramework::ByteArray data_;
  uint16_t crc_ = 0;
};

std::ostream &operator<<(std::ostream &os, const PayloadMessage::Header &header);
std::ostream &operator<<(std::ostream &os, const PayloadMessage &message);

} // namespace Brinewright::Hostlink
