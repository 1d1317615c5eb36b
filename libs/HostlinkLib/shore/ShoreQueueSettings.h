#pragma once

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <atomic>
#include <string>

namespace Brinewright::Hostlink {

// The settings of a message manager towards a shore server, shared by the
// shore-communications and relay programs: the interrupt answers of board messages, the
// telemetry time-out, the relay header's protocol revision and the file that keeps the
// outgoing queue across restarts. Each program's settings class derives from it and
// serializes these elements in its own file (SerializeElements, no wrapping element).
class ShoreQueueSettings {
public:
  ShoreQueueSettings() = default;
  ShoreQueueSettings(const ShoreQueueSettings &other) { *this = other; }
  ShoreQueueSettings &operator=(const ShoreQueueSettings &other) {
    telemetryInterrupt = other.telemetryInterrupt.load();
    ackInterrupt = other.ackInterrupt.load();
    telemetryTimeoutCount = other.telemetryTimeoutCount.load();
    protocolRevision = other.protocolRevision.load();
    backupFilename = other.backupFilename;
    return *this;
  }

  bool GetTelemetryInterrupt() const { return telemetryInterrupt; }
  void SetTelemetryInterrupt(bool value) { telemetryInterrupt = value; }
  bool GetAckInterrupt() const { return ackInterrupt; }
  void SetAckInterrupt(bool value) { ackInterrupt = value; }
  int GetTelemetryTimeoutCount() const { return telemetryTimeoutCount; }
  void SetTelemetryTimeoutCount(int value) { telemetryTimeoutCount = value; }
  int GetProtocolRevision() const { return protocolRevision; }
  void SetProtocolRevision(int value) { protocolRevision = value; }
  // Empty: the queue is neither saved nor loaded.
  const std::string &GetBackupFilename() const { return backupFilename; }
  void SetBackupFilename(const std::string &value) { backupFilename = value; }

protected:
  template <class Archive> void SerializeElements(Archive &archive) {
    using boost::serialization::make_nvp;
    // Through plain copies: the values are atomic, as commands change them while sessions read.
    bool telemetry = telemetryInterrupt, ack = ackInterrupt;
    int timeoutCount = telemetryTimeoutCount, revision = protocolRevision;
    archive &make_nvp("telemetryInterrupt", telemetry);
    archive &make_nvp("ackInterrupt", ack);
    archive &make_nvp("telemetryTimeoutCount", timeoutCount);
    archive &make_nvp("protocolRevision", revision);
    archive &make_nvp("backupFilename", backupFilename);
    telemetryInterrupt = telemetry;
    ackInterrupt = ack;
    telemetryTimeoutCount = timeoutCount;
    protocolRevision = revision;
  }

private:
  std::atomic<bool> telemetryInterrupt{true}; // a telemetry message asks for a session at once
  std::atomic<bool> ackInterrupt{true};       // any other board message asks for a session
  std::atomic<int> telemetryTimeoutCount{4};  // unconfirmed telemetry messages before time-out
  std::atomic<int> protocolRevision{32};
  std::string backupFilename;
};

} // namespace Brinewright::Hostlink
