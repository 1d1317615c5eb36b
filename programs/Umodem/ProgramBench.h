#pragma once
// What the bench modes of Program share beyond the class itself.

#include "UmodemLib/Umodem.h"

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/logging/StdOutLogger.h"

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace BenchTools {

using Brinewright::TarvoFramework::Logger;

// The lines as one block, no other thread's line between them.
void LogLines(Logger &logger, Logger::LogType level, std::initializer_list<std::string> lines);
void PauseSeconds(unsigned seconds);

// One modem of the bench: its driver logs to standard output under the process name.
struct BenchModem {
  BenchModem(const std::string &processName,
             const Brinewright::UmodemLib::UmodemSettings &settings);

  Brinewright::TarvoFramework::StdOutLogger logger;
  Brinewright::UmodemLib::Umodem driver;
};

} // namespace BenchTools
