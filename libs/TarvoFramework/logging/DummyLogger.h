/*
 * Fills the Logger interface with overrides that do nothing, so that code taking a Logger can run
 * without output.
 */
#pragma once

#include "TarvoFramework/logging/Logger.h"

#include <string>

namespace Brinewright {
namespace TarvoFramework {

// Discards everything.
class DummyLogger : public Logger {
public:
  DummyLogger();

  bool LogEnabled(LogType type) const override;
  // The level is not kept: LogEnabled stays false.
  void SetLevel(LogType level) override;

protected:
  std::string ComposeLine(LogType type, const char *text) const override;
  void WriteLine(LogType type, const char *text, const std::string &line, bool write) override;
};

} // namespace TarvoFramework
} // namespace Brinewright
