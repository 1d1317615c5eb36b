#pragma once

#include "MonitorConfig2.h"

#include "TarvoFramework/filesets/FileSetLoggerSettings.h"
#include "TarvoFramework/filesets/FileSetSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>
#include <string>

namespace Brinewright {
namespace PelmMonitor {

// The process monitor's settings file ("PelmMonitor-config.xml", a boost XML archive): where
// its log goes, the ID of its control socket, the kill and respawn times, the command that
// signals processes and the file name of the process list, which lies beside the settings
// file (any directory in the name is taken below the settings file's directory).
//
// Loading reads the settings, then the process list. Neither file is rewritten by a load:
// a file whose text differs from the canonical form gets that form beside it as
// "<file>.upgraded". An empty settings file is filled with the defaults, and an empty or
// missing process list beside it with the default list; an empty process list is filled
// with the list in memory. Every write goes to a temporary file that is renamed over the
// target.
class MonitorConfig {
public:
  MonitorConfig();

  const TarvoFramework::FileSetSettings &GetFileSetSettings() const { return fileSetSettings; }
  void SetFileSettings(const TarvoFramework::FileSetSettings &settings) {
    fileSetSettings = settings;
  }
  const TarvoFramework::FileSetLoggerSettings &GetFileSetLoggerSettings() const {
    return fileSetLoggerSettings;
  }
  void SetFileSetLoggerSettings(const TarvoFramework::FileSetLoggerSettings &settings) {
    fileSetLoggerSettings = settings;
  }
  const std::string &GetIPCID() const { return ipcID; }
  void SetIPCID(const std::string &id) { ipcID = id; }
  int GetKillTimeSec() const { return killTimeSec; }
  void SetKillTimeSec(int seconds) { killTimeSec = seconds; }
  int GetRespawnTimeSec() const { return respawnTimeSec; }
  void SetRespawnTimeSec(int seconds) { respawnTimeSec = seconds; }
  // The program and leading arguments that signal processes, run without a shell; the
  // signal ("-15") and the process ids follow.
  const std::string &GetKillCommand() const { return killCommand; }
  void SetKillCommand(const std::string &command) { killCommand = command; }
  const MonitorConfig2::Processes &GetProcConfigs() const { return processList.GetProcesses(); }
  void SetProcConfigs(const MonitorConfig2::Processes &processes) {
    processList.SetProcesses(processes);
  }
  boost::shared_ptr<ProcCmdConfig> GetShutdownVerb() const { return processList.GetShutdownVerb(); }
  void SetShutdownVerb(const boost::shared_ptr<ProcCmdConfig> &verb) {
    processList.SetShutdownVerb(verb);
  }

  // Reads the settings file, then the process list beside it. std::invalid_argument for a
  // missing file or settings out of range; the archive's exceptions for a malformed one;
  // the process list's exceptions for a bad list.
  void Load(const std::string &fileName);
  // Writes the settings file, then the process list beside it.
  void Save(const std::string &fileName) const;
  void SetTempFile(const std::string &fileName) { tempFile = fileName; }
  // Reads the process list from its path beside the settings file last loaded or saved.
  void Load2();
  // Writes the process list to that path.
  void Save2() const;

  // The path of the process list: the settings file's directory joined with the list's
  // file name.
  std::string GetProcessListPath() const;

private:
  friend class boost::serialization::access;

  template <class Archive> void save(Archive &archive, const unsigned int) const {
    using boost::serialization::make_nvp;
    archive << BOOST_SERIALIZATION_NVP(fileSetSettings);
    archive << BOOST_SERIALIZATION_NVP(fileSetLoggerSettings);
    archive << BOOST_SERIALIZATION_NVP(ipcID);
    archive << BOOST_SERIALIZATION_NVP(killTimeSec);
    archive << BOOST_SERIALIZATION_NVP(respectDisabledFiles);
    archive << BOOST_SERIALIZATION_NVP(respawnTimeSec);
    archive << BOOST_SERIALIZATION_NVP(procConfigsFilename);
    archive << BOOST_SERIALIZATION_NVP(killCommand);
  }

  template <class Archive> void load(Archive &archive, const unsigned int version) {
    archive >> BOOST_SERIALIZATION_NVP(fileSetSettings);
    archive >> BOOST_SERIALIZATION_NVP(fileSetLoggerSettings);
    archive >> BOOST_SERIALIZATION_NVP(ipcID);
    archive >> BOOST_SERIALIZATION_NVP(killTimeSec);
    archive >> BOOST_SERIALIZATION_NVP(respectDisabledFiles);
    archive >> BOOST_SERIALIZATION_NVP(respawnTimeSec);
    archive >> BOOST_SERIALIZATION_NVP(procConfigsFilename);
    // Files of version 0 name no kill command.
    if (version >= 1)
      archive >> BOOST_SERIALIZATION_NVP(killCommand);
    else
      killCommand = DefaultKillCommand;
    CheckValues();
    Load2();
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  void CheckValues() const;
  // An empty settings file gets the defaults, and the process list beside it the default
  // list when it is missing or empty.
  static void FillEmptyFile(const std::string &fileName);

  TarvoFramework::FileSetSettings fileSetSettings;
  TarvoFramework::FileSetLoggerSettings fileSetLoggerSettings;
  std::string ipcID = "PelmMonitor";
  int killTimeSec = 10;             // from the polite kill to the forced one, and between
                                    // forced ones
  bool respectDisabledFiles = true; // kept in the file; ".disabled" markers always count
  int respawnTimeSec = 15;          // an ended process waits this long before its restart
  std::string procConfigsFilename = "PelmMonitor-processes-config.xml";
  // The children may run as other users.
  static constexpr const char *DefaultKillCommand = "sudo -n kill";
  std::string killCommand = DefaultKillCommand;
  MonitorConfig2 processList;
  mutable std::string tempFile; // the settings file last loaded or saved
};

} // namespace PelmMonitor
} // namespace Brinewright

// Version 1 adds the kill command.
BOOST_CLASS_VERSION(Brinewright::PelmMonitor::MonitorConfig, 1)
