#pragma once

#include "DialhostLib/DialhostSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Brinewright {
namespace DialhostLib {

// The call-in executor's settings; the dial-up program embeds them in its own.
// The verbs are shell command lines run exactly as configured and written to
// the log: they must not carry credentials.
class SCPExecutorSettings {
public:
  SCPExecutorSettings();
  SCPExecutorSettings(const SCPExecutorSettings &) = default;
  SCPExecutorSettings &operator=(const SCPExecutorSettings &) = default;
  virtual ~SCPExecutorSettings() = default;

  bool operator==(const SCPExecutorSettings &other) const;
  bool operator!=(const SCPExecutorSettings &other) const { return !(*this == other); }

  float GetCallInterval() const { return callInInterval; }
  // Above 0 it must lie in 10 to 2678400 seconds; 0 or less means no periodic call-in.
  void SetCallInterval(float seconds);
  const std::string &GetSCPVerb() const { return scpVerb; }
  void SetSCPVerb(const std::string &verb);
  const std::string &GetRunVerb() const { return runVerb; }
  void SetRunVerb(const std::string &verb);
  std::uint32_t GetQueueCapacity() const { return queueCapacity; }
  void SetQueueCapacity(std::uint32_t value);
  const std::string &GetNextCallIntervalVerb() const { return nextCallIntervalVerb; }
  void SetNextCallIntervalVerb(const std::string &verb) { nextCallIntervalVerb = verb; }
  const std::string &GetModemSerialNumberFilename() const { return modemSerialNumberFilename; }
  // Sets the file of the modem's serial number.
  void SetNextCallIntervalFilename(const std::string &name) { modemSerialNumberFilename = name; }
  const std::string &GetModemSimCardFilename() const { return modemSimCardFilename; }
  void SetModemSimCardFilename(const std::string &name) { modemSimCardFilename = name; }
  const DialhostSettings &GetDialhostSettings() const { return pppSettings; }
  void SetDialhostSettings(const DialhostSettings &settings) { pppSettings = settings; }
  // Run between the copy and the user command when not blank; a failure skips the
  // user command. Blank by default, which leaves the call-in as it was.
  const std::string &GetVerifyVerb() const { return verifyVerb; }
  void SetVerifyVerb(const std::string &verb) { verifyVerb = verb; }
  // How long the next-call-interval verb may run before it is killed and the configured
  // interval used; 1 to 3600 seconds.
  float GetNextCallIntervalVerbTimeLimit() const { return nextCallIntervalVerbTimeLimit; }
  void SetNextCallIntervalVerbTimeLimit(float seconds);

  // The checks of the setters, as std::runtime_error.
  void CheckValues() const;

  void Save(const std::string &fileName) const;
  void Load(const std::string &fileName);

private:
  friend class boost::serialization::access;

  template <class Archive> void save(Archive &archive, const unsigned int /*version*/) const {
    using boost::serialization::make_nvp;
    archive << make_nvp("callInInterval", callInInterval);
    archive << make_nvp("scpVerb", scpVerb);
    archive << make_nvp("runVerb", runVerb);
    archive << make_nvp("queueCapacity", queueCapacity);
    archive << make_nvp("nextCallIntervalVerb", nextCallIntervalVerb);
    archive << make_nvp("modemSerialNumberFilename", modemSerialNumberFilename);
    archive << make_nvp("modemSimCardFilename", modemSimCardFilename);
    archive << make_nvp("pppSettings", pppSettings);
    archive << make_nvp("verifyVerb", verifyVerb);
    archive << make_nvp("nextCallIntervalVerbTimeLimit", nextCallIntervalVerbTimeLimit);
    CheckValues();
  }
  template <class Archive> void load(Archive &archive, const unsigned int version) {
    using boost::serialization::make_nvp;
    archive >> make_nvp("callInInterval", callInInterval);
    archive >> make_nvp("scpVerb", scpVerb);
    archive >> make_nvp("runVerb", runVerb);
    archive >> make_nvp("queueCapacity", queueCapacity);
    archive >> make_nvp("nextCallIntervalVerb", nextCallIntervalVerb);
    archive >> make_nvp("modemSerialNumberFilename", modemSerialNumberFilename);
    archive >> make_nvp("modemSimCardFilename", modemSimCardFilename);
    archive >> make_nvp("pppSettings", pppSettings);
    if (version >= 2) // older files have no verification step
      archive >> make_nvp("verifyVerb", verifyVerb);
    if (version >= 3) // older files keep the default limit
      archive >> make_nvp("nextCallIntervalVerbTimeLimit", nextCallIntervalVerbTimeLimit);
    CheckValues();
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  float callInInterval = 300;
  std::string scpVerb = "scp -B callin@shore.example:thatfile .";
  std::string runVerb = "./thatfile";
  std::uint32_t queueCapacity = 100;
  std::string nextCallIntervalVerb;
  std::string modemSerialNumberFilename;
  std::string modemSimCardFilename;
  DialhostSettings pppSettings;
  std::string verifyVerb;
  float nextCallIntervalVerbTimeLimit = 60; // a verb that hangs must not stop the call-ins
};

std::ostream &operator<<(std::ostream &stream, const SCPExecutorSettings &settings);

} // namespace DialhostLib
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::DialhostLib::SCPExecutorSettings, 3)
