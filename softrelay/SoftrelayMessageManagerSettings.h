#pragma once

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Softrelay {

// The settings of one relay controller's message manager: the interrupt answers of board
// messages, the telemetry time-out, the relay header's protocol revision and the file that
// keeps the outgoing queue across restarts.
class SoftrelayMessageManagerSettings {
public:
  SoftrelayMessageManagerSettings() = default;
  SoftrelayMessageManagerSettings(const SoftrelayMessageManagerSettings &) = default;
  SoftrelayMessageManagerSettings &operator=(const SoftrelayMessageManagerSettings &) = default;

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

  void Save(const std::string &fileName) const;
  // Leaves "<file>.upgraded" beside a file that differs from its rendering.
  void Load(const std::string &fileName);

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("telemetryInterrupt", telemetryInterrupt);
    archive &make_nvp("ackInterrupt", ackInterrupt);
    archive &make_nvp("telemetryTimeoutCount", telemetryTimeoutCount);
    archive &make_nvp("protocolRevision", protocolRevision);
    archive &make_nvp("backupFilename", backupFilename);
  }

  bool telemetryInterrupt = true;
  bool ackInterrupt = true;
  int telemetryTimeoutCount = 4;
  int protocolRevision = 32;
  std::string backupFilename;
};

} // namespace Softrelay
} // namespace Brinewright
