#pragma once

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>

#include <string>

namespace Brinewright {
namespace Shorecomm {

// The settings of one channel's message manager: the interrupt answers of
// HandleOutgoingMessage, the telemetry time-out, the framing's protocol
// revision and the file that keeps the outgoing queue across restarts.
class SLMessageManagerSettings {
public:
  SLMessageManagerSettings() = default;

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

  void Save(const std::string &path, bool withMD5) const;
  // With checkMD5, a file that fails its digest check leaves the record as it is.
  void Load(const std::string &path, bool checkMD5);

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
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

} // namespace Shorecomm
} // namespace Brinewright
