#pragma once

#include "TarvoFramework/logging/Logger.h"

#include <string>

namespace Brinewright {
namespace TarvoFramework {

// Writes to the system log, which filters by the mask set from the level at construction,
// within the log's budget (Logger.h); formatted text is a line of its own.
// Abstract: a concrete system-log logger supplies SetLevel.
class SysLogger : public Logger {
public:
  // openlog with the ident (null: empty), option flags and facility; the syslog mask then
  // lets priorities up to the level's pass. An invalid level throws InvalidArgument.
  SysLogger(const char *ident, LogType level, int option, int facility);
  ~SysLogger() override;

  // Whether the log is open, whatever the type: the syslog mask does the filtering.
  bool LogEnabled(LogType type) const override;

  // The syslog priority of a type; InvalidArgument "level" for LT_NONE and unknown values.
  static int ToInt(LogType type);

protected:
  // The record's text: prefix, ": " and text, or the text alone without a prefix.
  std::string ComposeLine(LogType type, const char *text) const override;
  // Reports the text, then sends one record (InvalidArgument for a type without a priority).
  void WriteLine(LogType type, const char *text, const std::string &line, bool write) override;

private:
  std::string ident; // openlog keeps the pointer, so the text must live as long as the log
  bool opened = false;
  int priority;
};

} // namespace TarvoFramework
} // namespace Brinewright
