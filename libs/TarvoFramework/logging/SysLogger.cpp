/*
 * Sends log lines to syslog: the constructor opens the log and sets its mask, ComposeLine builds
 * the record's text, and WriteLine reports and sends it.
 */
#include "TarvoFramework/logging/SysLogger.h"
#include "TarvoFramework/logging/LogEscape.h"

#include "TarvoFramework/values/Exception.h"

#include <cstring>
#include <syslog.h>

namespace Brinewright {
namespace TarvoFramework {

// ToInt runs before openlog, so an invalid level throws with no log opened. With LT_WARNING the
// mask passes LOG_EMERG to LOG_WARNING and drops LOG_NOTICE, LOG_INFO and LOG_DEBUG.
SysLogger::SysLogger(const char *identText, LogType level, int option, int facility)
    : ident(identText != nullptr ? identText : ""), priority(ToInt(level)) {
  ::openlog(ident.c_str(), option, facility);
  opened = true;
  ::setlogmask(LOG_UPTO(priority));
}

SysLogger::~SysLogger() {
  try {
    // Must come before closelog: a later syslog call would open the log again without the ident.
    EndEpisodes();
  } catch (...) {
    // Nothing may leave a destructor.
  }
  if (opened)
    ::closelog();
}

int SysLogger::ToInt(LogType type) {
  switch (type) {
  case LT_EMERGENCY:
    return LOG_EMERG;
  case LT_ALERT:
    return LOG_ALERT;
  case LT_CRITICAL:
    return LOG_CRIT;
  case LT_ERROR:
    return LOG_ERR;
  case LT_WARNING:
    return LOG_WARNING;
  case LT_NOTICE:
    return LOG_NOTICE;
  case LT_INFO:
    return LOG_INFO;
  case LT_DEBUG:
    return LOG_DEBUG;
  default:
    throw InvalidArgument("level", nullptr);
  }
}

std::string SysLogger::ComposeLine(LogType, const char *text) const {
  const char *prefix = LogPrefix();
  std::string line;
  if (*prefix != '\0') {
    AppendLogEscaped(line, prefix, std::strlen(prefix));
    line += ": ";
  }
  // Each record ends by itself: the closing line end of formatted text is no part of it.
  std::size_t length = std::strlen(text);
  // Removes one line end at most: "ready\n" with the prefix "Nav" gives "Nav: ready". The length
  // test keeps empty text from being indexed before its start.
  if (length > 0 && text[length - 1] == '\n')
    --length;
  AppendLogEscaped(line, text, length);
  return line;
}

void SysLogger::WriteLine(LogType type, const char *text, const std::string &line, bool write) {
  FireReportSignal(type, text);
  // The fixed "%s" format keeps percent signs in the line from being read as conversions.
  if (write)
    ::syslog(ToInt(type), "%s", line.c_str());
}

bool SysLogger::LogEnabled(LogType) const {
  return opened;
}

} // namespace TarvoFramework
} // namespace Brinewright
