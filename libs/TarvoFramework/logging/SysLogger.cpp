#include "TarvoFramework/logging/SysLogger.h"

#include "TarvoFramework/values/Exception.h"

#include <syslog.h>

namespace Brinewright {
namespace TarvoFramework {

SysLogger::SysLogger(const char *identText, LogType level, int option, int facility)
    : ident(identText != nullptr ? identText : ""), priority(ToInt(level)) {
  ::openlog(ident.c_str(), option, facility);
  opened = true;
  ::setlogmask(LOG_UPTO(priority));
}

SysLogger::~SysLogger() {
  try {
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
  if (*prefix == '\0')
    return text;
  return std::string(prefix) + ": " + text;
}

void SysLogger::WriteLine(LogType type, const char *text, const std::string &, bool write) {
  FireReportSignal(type, text);
  const int typePriority = ToInt(type);
  if (!write)
    return;
  const char *prefix = LogPrefix();
  if (*prefix != '\0')
    ::syslog(typePriority, "%s: %s", prefix, text);
  else
    ::syslog(typePriority, "%s", text);
}

bool SysLogger::LogEnabled(LogType) const {
  return opened;
}

} // namespace TarvoFramework
} // namespace Brinewright
