#pragma once

#include "Tidings/events/TelemetryEventBase.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace Brinewright {
namespace Tidings {

// The seabed-relay packet another program has the micro-modem send. Every value is a named
// property; a getter of an absent property raises PropertyNotFound.
class QuillonIncomingEvent : public TelemetryEventBase {
public:
  static const std::string QuillonIncomingEventNameTag;
  static const std::string PacketDataTag;
  static const std::string TransactionNumberTag;
  static const std::string MaxTriesTag;
  static const std::string DesiredRateTag;

  using TelemetryEventBase::TelemetryEventBase;
  QuillonIncomingEvent(const QuillonIncomingEvent &other) = default;

  using TelemetryEventBase::Describe;
  // The telemetry description, then the name when present, the packet bytes as characters and
  // the three numbers; an absent item reads "missing".
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  void SetQuillonIncomingEventName(const std::string &name);
  std::string GetQuillonIncomingEventName() const;
  bool HasQuillonIncomingEventName() const;
  void ClearQuillonIncomingEventName();
  void SetPacketData(const std::vector<unsigned char> &data);
  boost::shared_ptr<std::vector<unsigned char>> GetPacketData() const;
  void SetTransactionNumber(unsigned number);
  unsigned GetTransactionNumber() const;
  // Stored in 8 bits: only the low byte of the value is kept.
  void SetMaxTries(unsigned tries);
  unsigned GetMaxTries() const;
  // Stored in 8 bits, as the tries.
  void SetDesiredRate(unsigned rateID);
  unsigned GetDesiredRate() const;
};

// What the micro-modem program reports of the relay: "sentMessageInfo" (transaction number and
// the three outcome flags), "receivedFromOBS" and "osgStatusReport" (frame data).
class QuillonOutgoingEvent : public TelemetryEventBase {
public:
  static const std::string QuillonOutgoingEventNameTag;
  static const std::string EventTypeNameTag;
  static const std::string FrameDataTag;
  static const std::string TransactionNumberTag;
  static const std::string SendSuccessTag;
  static const std::string SendTimeoutTag;
  static const std::string SendAbortTag;

  using TelemetryEventBase::TelemetryEventBase;
  QuillonOutgoingEvent(const QuillonOutgoingEvent &other) = default;

  using TelemetryEventBase::Describe;
  // The telemetry description, then the name when present, the frame bytes as decimal numbers
  // without separators, the kind, the number and the flags as 1 or 0; an absent item reads
  // "missing".
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  void SetQuillonOutgoingEventName(const std::string &name);
  std::string GetQuillonOutgoingEventName() const;
  bool HasQuillonOutgoingEventName() const;
  void ClearQuillonOutgoingEventName();
  void SetEventTypeName(const std::string &name);
  std::string GetEventTypeName() const;
  void SetFrameData(const std::vector<unsigned char> &data);
  boost::shared_ptr<std::vector<unsigned char>> GetFrameData() const;
  void SetTransactionNumber(unsigned number);
  unsigned GetTransactionNumber() const;
  void SetSendSuccess(bool value);
  bool GetSendSuccess() const;
  void SetSendTimeout(bool value);
  bool GetSendTimeout() const;
  void SetSendAbort(bool value);
  bool GetSendAbort() const;
};

} // namespace Tidings
} // namespace Brinewright
