#pragma once

#include "Tidings/events/TelemetryEventBase.h"

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Tidings {

// One snapshot of the satellite modem channel's state and counters, published
// by the SBD queue program.
class SBDStatisticsEvent : public TelemetryEventBase {
public:
  static const std::string communicatingTag;
  static const std::string networkOKTag;
  static const std::string accessOKTag;
  static const std::string modelTag;
  static const std::string serialNumTag;
  static const std::string simNumTag;
  static const std::string numSentTag;
  static const std::string numReceivedTag;
  static const std::string numSessionsTag;
  static const std::string numSessionsOKTag;
  static const std::string reliableTag;

  using TelemetryEventBase::TelemetryEventBase;
  SBDStatisticsEvent(const SBDStatisticsEvent &other) = default;

  using TelemetryEventBase::Describe;
  // The telemetry description, then " communicating=true ... reliable=false";
  // "???" for an item that is absent or cannot be read. Never throws for them.
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  // Stores all eleven items.
  void Init(bool communicating, bool networkOK, bool accessOK, const std::string &model,
            const std::string &serialNum, const std::string &simNum, std::uint32_t numSent,
            std::uint32_t numReceived, std::uint32_t numSessions, std::uint32_t numSessionsOK,
            bool reliable);

  // Getters throw PropertyNotFound when absent.
  bool GetCommunicating() const;
  bool GetNetworkOK() const;
  bool GetAccessOK() const;
  std::string GetModel() const;
  std::string GetSerialNum() const;
  std::string GetSimNum() const;
  std::uint32_t GetNumSent() const;
  std::uint32_t GetNumReceived() const;
  std::uint32_t GetNumSessions() const;
  std::uint32_t GetNumSessionsSuccessful() const;
  bool GetReliable() const;

private:
  // One description item: " label=value", the value written by Streamer.
  template <class Streamer>
  void DoStream(std::ostream &stream, const std::string &tag, const char *label) const;
};

} // namespace Tidings
} // namespace Brinewright
