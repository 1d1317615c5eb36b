/*
 * Answers with nothing throughout: no type is enabled, composed lines are empty, and writing a
 * line or setting a level has no effect.
 */
#include "TarvoFramework/logging/DummyLogger.h"

namespace Brinewright {
namespace TarvoFramework {

DummyLogger::DummyLogger() : Logger(Budgeting::None) {}

std::string DummyLogger::ComposeLine(LogType, const char *) const {
  return std::string();
}

void DummyLogger::WriteLine(LogType, const char *, const std::string &, bool) {}

bool DummyLogger::LogEnabled(LogType) const {
  return false;
}

void DummyLogger::SetLevel(LogType) {}

} // namespace TarvoFramework
} // namespace Brinewright
