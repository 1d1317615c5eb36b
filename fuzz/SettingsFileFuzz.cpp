// Settings files are edited by hand on the vehicle: the boost XML files of the programs and
// the process monitor's process list. The first byte chooses the file ('0' the process list,
// beside a settings file of defaults; '1' a driver program's settings; '2' the board link's
// addressed message settings), the rest is its text. A file may be refused only with an
// exception, and settings that loaded must save and load again.
//
// The monitor's own settings file is not fuzzed: it names the process list's path, and a
// fuzzed path would let the run write beside any file of the machine.
#include "MagnetometerProgramSettings.h"
#include "MonitorConfig.h"

#include "HostlinkLib/slave/PayloadAddressableMessageServiceSettings.h"

#include "TarvoTesting/TempDir.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

using namespace Brinewright;

namespace {

const Testing::TempDir scratch;

template <class Settings, class Load, class Save>
void LoadAndReload(const std::string &text, Load load, Save save) {
  Settings loaded;
  try {
    load(loaded, scratch.Write("fuzzed.xml", text));
  } catch (const std::exception &) {
    return; // refused input is fine
  }
  const std::string saved = scratch.File("saved.xml");
  save(loaded, saved);
  Settings again;
  load(again, saved); // an exception here aborts the run: saved settings must load
}

void ProcessList(const std::string &text) {
  scratch.Write("PelmMonitor-processes-config.xml", text);
  LoadAndReload<PelmMonitor::MonitorConfig>(
      std::string(),
      [](PelmMonitor::MonitorConfig &config, const std::string &path) { config.Load(path); },
      [](const PelmMonitor::MonitorConfig &config, const std::string &path) { config.Save(path); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  switch (data[0] % 3) {
  case 0:
    ProcessList(text);
    break;
  case 1:
    LoadAndReload<Magnetometer::MagnetometerProgramSettings>(
        text,
        [](Magnetometer::MagnetometerProgramSettings &settings, const std::string &path) {
          settings.Load(path, false);
        },
        [](const Magnetometer::MagnetometerProgramSettings &settings, const std::string &path) {
          settings.Save(path, false);
        });
    break;
  default:
    LoadAndReload<Hostlink::PayloadAddressableMessageServiceSettings>(
        text,
        [](Hostlink::PayloadAddressableMessageServiceSettings &settings, const std::string &path) {
          settings.Load(path);
        },
        [](const Hostlink::PayloadAddressableMessageServiceSettings &settings,
           const std::string &path) { settings.Save(path); });
    break;
  }
  return 0;
}
