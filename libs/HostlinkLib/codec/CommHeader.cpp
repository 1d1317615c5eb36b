#include "HostlinkLib/codec/CommHeader.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <sstream>
#include <string>

namespace Brinewright::Hostlink::FCCMessage {

namespace {

const char *RxName(uint8_t type) {
  switch (type) {
  case 10:
    return "Command";
  case 11:
    return "Received Settings";
  }
  return nullptr;
}

const char *TxName(uint8_t type) {
  switch (type) {
  case 6:
    return "Telemetry6";
  case 16:
    return "Ack w/ Settings & Waypoint";
  case 17:
    return "Ack w/ Settings";
  case 18:
    return "Ack w/ ID";
  case 19:
    return "Ack";
  case 20:
    return "Ack w/ Power";
  case 21:
    return "Ack w/ Rudder";
  case 22:
    return "Ack w/ Debug";
  case 23:
    return "Ack w/ Sub Heading";
  case 24:
    return "Ack w/ Integral";
  case 25:
    return "Ack w/ PID Params";
  case 26:
    return "Ack w/ All Params";
  case 27:
    return "Read File Ack";
  case 28:
    return "Ack w/ Detailed File List";
  case 30:
    return "Ack w/ Unique ID";
  case 31:
    return "File at Destination";
  case 34:
    return "Nak Command";
  case 35:
    return "Nak Data";
  case 36:
    return "Nak Enumerated";
  case 38:
    return "Nak Console";
  case 39:
    return "Nak w/ Description";
  case 49:
    return "Ack w/ File List";
  case 61:
    return "Ack Console";
  case 96:
    return "New File Available";
  }
  return nullptr;
}

std::ostream &WriteName(std::ostream &os, const char *name, uint8_t type) {
  if (name)
    return os << name;
  return os << "0x" << TarvoFramework::HexText(type, 2) << "?";
}

} // namespace

std::ostream &RxPacketType_ToStream(std::ostream &os, uint8_t packetType) {
  return WriteName(os, RxName(packetType), packetType);
}

std::ostream &TxPacketType_ToStream(std::ostream &os, uint8_t packetType) {
  return WriteName(os, TxName(packetType), packetType);
}

std::ostream &PacketType_ToStream(std::ostream &os, uint8_t packetType) {
  std::ostringstream rx;
  std::ostringstream tx;
  RxPacketType_ToStream(rx, packetType);
  TxPacketType_ToStream(tx, packetType);
  const bool rxKnown = rx.str().find('?') == std::string::npos;
  const bool txKnown = tx.str().find('?') == std::string::npos;
  if (rxKnown != txKnown)
    return os << (rxKnown ? rx.str() : tx.str());
  return os << "Rx:" << rx.str() << "/Tx:" << tx.str();
}

std::ostream &operator<<(std::ostream &os, const _COMM_HEADER_ &header) {
  os << "type=0x" << TarvoFramework::HexText(header.packetType, 2) << " (";
  PacketType_ToStream(os, header.packetType);
  return os << ") packetID=0x" << TarvoFramework::HexText(header.packetID, 8)
            << " size=" << header.size;
}

TarvoFramework::ByteStream &operator<<(TarvoFramework::ByteStream &s, const _COMM_HEADER_ &r) {
  return s << r.packetType << r.packetID << r.size;
}

TarvoFramework::ByteStream &operator>>(TarvoFramework::ByteStream &s, _COMM_HEADER_ &r) {
  return s >> r.packetType >> r.packetID >> r.size;
}

} // namespace Brinewright::Hostlink::FCCMessage
