#include "TarvoFramework/logging/DummyLogger.h"

namespace Brinewright {
namespace TarvoFramework {

void DummyLogger::Write(LogType, const char *) {}

void DummyLogger::Format(LogType, const char *, ...) {}

void DummyLogger::FormatV(LogType, const char *, va_list) {}

bool DummyLogger::LogEnabled(LogType) const {
  return false;
}

void DummyLogger::SetLevel(LogType) {}

} // namespace TarvoFramework
} // namespace Brinewright
