#pragma once

#include "Tidings/events/TelemetryEventBase.h"

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Tidings {

// One satellite short-burst-data packet, or the fate of one, between the
// shore-communications program and the SBD queue program: enqueue requests,
// received packets and send dispositions.
class SBDPacketEvent : public TelemetryEventBase {
public:
  static const std::string dataTag;
  static const std::string priorityTag;
  static const std::string directionTag;
  static const std::string packetSerialNumTag;
  static const std::string transactionIDTag;
  static const std::string timeToLiveTag;
  static const std::string queueStrategyTag;
  static const std::string dispositionTag;
  static const std::string referenceIDTag;

  // UNSPECIFIED is never stored: it is what an event without direction reports.
  // The enumerations hold any 16-bit value, as received events may carry others.
  enum PacketDirection : std::uint16_t { RECEIVE = 0, SEND = 1, UNSPECIFIED = 2 };
  enum QueuePosition : std::uint16_t { END = 0, FRONT = 1, LATEST_FRONT = 2 };
  enum Disposition : std::uint16_t { SUCCESS = 0, TOO_LONG = 1, TIMEOUT = 2, ZERO_LENGTH = 3 };

  using TelemetryEventBase::TelemetryEventBase;
  SBDPacketEvent(const SBDPacketEvent &other) = default;

  using TelemetryEventBase::Describe;
  // The telemetry description, then " data=01AB direction=RECEIVE ..." with
  // only the items present (direction always).
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  // An empty packet and an absent one are the same: storing no bytes removes
  // the data, and reading absent data gives an empty array.
  bool HasPacketData() const;
  void GetPacketData(TarvoFramework::ByteArray &bytes) const;
  void SetPacketData(const TarvoFramework::ByteArray &bytes);

  // UNSPECIFIED when absent; storing anything but RECEIVE or SEND removes it.
  PacketDirection GetPacketDirection() const;
  void SetPacketDirection(PacketDirection direction);

  // Getters throw PropertyNotFound when absent.
  bool HasPacketSerialNumber() const;
  std::uint32_t GetPacketSerialNumber() const;
  void SetPacketSerialNumber(std::uint32_t number);
  bool HasPriority() const;
  std::uint16_t GetPriority() const;
  void SetPriority(std::uint16_t priority);
  bool HasTransactionID() const;
  std::uint32_t GetTransactionID() const;
  void SetTransactionID(std::uint32_t id);
  bool HasTimeToLive() const;
  // Seconds.
  std::uint32_t GetTimeToLive() const;
  void SetTimeToLive(std::uint32_t seconds);
  // Stored as given, without a range check.
  bool HasQueueStrategy() const;
  QueuePosition GetQueueStrategy() const;
  void SetQueueStrategy(QueuePosition position);
  bool HasDisposition() const;
  Disposition GetDisposition() const;
  void SetDisposition(Disposition disposition);
  bool HasReferenceID() const;
  std::uint16_t GetReferenceID() const;
  void SetReferenceID(std::uint16_t id);

private:
  void SetUInt16(const std::string &tag, std::uint16_t item);
  void SetUInt32(const std::string &tag, std::uint32_t item);
};

} // namespace Tidings
} // namespace Brinewright
