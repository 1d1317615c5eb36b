#pragma once

#include "TarvoFramework/serial/SerialLineSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Tricolor {

// What an operator configures for the three-channel fluorometer: its serial
// line, power verbs, request tries and waits, and the raw, export and archive
// file names. Part of the program's settings file; the controller only reads it.
class TricolorControllerSettings : public TarvoFramework::SerialLineSettings {
public:
  TricolorControllerSettings() = default;

  const std::string &GetPowerOnVerb() const { return powerOnVerb; }
  void SetPowerOnVerb(const std::string &value) { powerOnVerb = value; }
  const std::string &GetPowerOffVerb() const { return powerOffVerb; }
  void SetPowerOffVerb(const std::string &value) { powerOffVerb = value; }
  const std::string &GetDefaultOutfile() const { return defaultOutfile; }
  void SetDefaultOutfile(const std::string &value) { defaultOutfile = value; }
  std::int32_t GetNoResponseTries() const { return noResponseTries; }
  void SetNoResponseTries(std::int32_t value) { noResponseTries = value; }
  std::int32_t GetResponseTimeoutSeconds() const { return responseTimeoutSeconds; }
  void SetResponseTimeoutSeconds(std::int32_t value) { responseTimeoutSeconds = value; }
  std::int32_t GetPowerOnDelaySeconds() const { return powerOnDelaySeconds; }
  void SetPowerOnDelaySeconds(std::int32_t value) { powerOnDelaySeconds = value; }
  std::int32_t GetOutfileSize() const { return outfileSize; }
  void SetOutfileSize(std::int32_t value) { outfileSize = value; }
  const std::string &GetDefaultTarFile() const { return defaultTarFile; }
  void SetDefaultTarFile(const std::string &value) { defaultTarFile = value; }
  const std::string &GetDefaultTarDir() const { return defaultTarDir; }
  void SetDefaultTarDir(const std::string &value) { defaultTarDir = value; }
  const std::string &GetDefaultExportFile() const { return defaultExportFile; }
  void SetDefaultExportFile(const std::string &value) { defaultExportFile = value; }
  const std::string &GetDefaultTarExportFile() const { return defaultTarExportFile; }
  void SetDefaultTarExportFile(const std::string &value) { defaultTarExportFile = value; }
  const std::string &GetAutoStart() const { return autoStart; }
  void SetAutoStart(const std::string &value) { autoStart = value; }

  // With the digest flag, "<file>.md5" is written after the file.
  void Save(const std::string &fileName, bool withMD5) const;
  // With the digest flag, the digest check's std::runtime_error when
  // "<file>.md5" does not match; the values then stay as they were.
  void Load(const std::string &fileName, bool checkMD5);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("listenerSettings", listenerSettings);
    archive &make_nvp("serialPortSettings", serialPortSettings);
    archive &make_nvp("powerOnVerb", powerOnVerb);
    archive &make_nvp("powerOffVerb", powerOffVerb);
    archive &make_nvp("defaultOutfile", defaultOutfile);
    archive &make_nvp("noResponseTries", noResponseTries);
    archive &make_nvp("responseTimeoutSeconds", responseTimeoutSeconds);
    archive &make_nvp("powerOnDelaySeconds", powerOnDelaySeconds);
    archive &make_nvp("outfileSize", outfileSize);
    archive &make_nvp("defaultTarFile", defaultTarFile);
    archive &make_nvp("defaultTarDir", defaultTarDir);
    archive &make_nvp("defaultExportFile", defaultExportFile);
    archive &make_nvp("defaultTarExportFile", defaultTarExportFile);
    archive &make_nvp("autoStart", autoStart);
  }

  std::string powerOnVerb;  // empty: no power switching
  std::string powerOffVerb; // empty: no power switching
  std::string defaultOutfile;
  std::int32_t noResponseTries = 3;        // a request lost on the line is sent again
  std::int32_t responseTimeoutSeconds = 2; // the instrument answers within a second
  std::int32_t powerOnDelaySeconds = 5;    // the instrument's own start-up
  std::int32_t outfileSize = 10000000;     // bytes: a day of samples and then some
  std::string defaultTarFile;
  std::string defaultTarDir;
  std::string defaultExportFile;
  std::string defaultTarExportFile;
  std::string autoStart; // "1": keep sampling after power-on
};

} // namespace Tricolor
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Tricolor::TricolorControllerSettings, 1)
