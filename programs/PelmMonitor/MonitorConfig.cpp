#include "MonitorConfig.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/settings/BwtTarvoXmlDOM.h"
#include "TarvoFramework/settings/ReplacementFile.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace Brinewright {
namespace PelmMonitor {

namespace XmlDOM = TarvoFramework::XmlDOM;

namespace {

// The text the framework writes for a document: three blanks per level, with the
// declaration.
std::string Render(const MonitorConfig2 &processList) {
  pugi::xml_document document;
  XmlDOM::SaveToDocument(DOMObject(processList), document);
  std::ostringstream text;
  document.save(text, "   ", pugi::format_default, pugi::encoding_auto);
  return text.str();
}

// Missing, or present with size 0.
bool MissingOrEmpty(const std::string &fileName) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(fileName, error);
  return error ? !std::filesystem::exists(fileName, error) : size == 0;
}

// Beside a list whose text is not the canonical form, the canonical form goes to
// "<list>.upgraded" (unless it is there already), so that the operator's file is never
// rewritten. Like the settings file's copy it is a courtesy: a failure is ignored.
void WriteUpgradedCopy(const std::string &path, const MonitorConfig2 &processList) {
  try {
    const std::string rendering = Render(processList);
    const std::string trimmed = boost::algorithm::trim_copy(rendering);
    if (boost::algorithm::trim_copy(TarvoFramework::ReadEntireFileToString(path, true)) == trimmed)
      return;
    const std::string upgraded = path + ".upgraded";
    if (boost::algorithm::trim_copy(TarvoFramework::ReadEntireFileToString(upgraded, false)) ==
        trimmed)
      return;
    TarvoFramework::ReplacementFile::Replace(upgraded, rendering);
  } catch (const std::exception &) {
    // the list is loaded; only the courtesy copy is missing
  }
}

} // namespace

MonitorConfig::MonitorConfig() {
  processList.SetProcesses({boost::make_shared<ProcConfig>()});
}

void MonitorConfig::Load(const std::string &fileName) {
  tempFile = fileName;
  FillEmptyFile(fileName);
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

void MonitorConfig::Save(const std::string &fileName) const {
  tempFile = fileName;
  TarvoFramework::SaveBoostXml(fileName, *this);
  Save2();
}

void MonitorConfig::FillEmptyFile(const std::string &fileName) {
  std::error_code error;
  if (std::filesystem::file_size(fileName, error) != 0 || error)
    return;
  MonitorConfig defaults;
  defaults.SetTempFile(fileName);
  TarvoFramework::SaveBoostXml(fileName, defaults);
  if (MissingOrEmpty(defaults.GetProcessListPath()))
    defaults.Save2();
}

std::string MonitorConfig::GetProcessListPath() const {
  // Appended as text: a name that begins with "/" still stays inside the directory.
  std::string path = std::filesystem::path(tempFile).parent_path().string();
  if (procConfigsFilename.empty())
    return path;
  if (!path.empty() && path.back() != '/' && procConfigsFilename.front() != '/')
    path += '/';
  return path + procConfigsFilename;
}

void MonitorConfig::Load2() {
  const std::string path = GetProcessListPath();
  DOMObject object(processList);
  try {
    XmlDOM::LoadFromFile(path, object, true);
  } catch (const std::runtime_error &e) {
    // The process list is a file of its own: its errors name it.
    throw std::runtime_error("Process list '" + path + "': " + e.what());
  }
  WriteUpgradedCopy(path, processList);
}

void MonitorConfig::Save2() const {
  XmlDOM::SaveToFile(GetProcessListPath(), DOMObject(processList));
}

void MonitorConfig::CheckValues() const {
  // A kill time of 0 would leave a process that ignores the polite kill in KILLING for
  // good, and with it every restart.
  if (killTimeSec < 1)
    throw std::invalid_argument("killTimeSec must be at least 1 (is " +
                                std::to_string(killTimeSec) + ")");
  if (respawnTimeSec < 0)
    throw std::invalid_argument("respawnTimeSec must not be negative (is " +
                                std::to_string(respawnTimeSec) + ")");
  // Splitting it now refuses a malformed command at start rather than at the first kill.
  if (TarvoFramework::CmdLineParser(killCommand).Count() == 0)
    throw std::invalid_argument("killCommand must name a program");
}

} // namespace PelmMonitor
} // namespace Brinewright
