#pragma once

#include "TarvoFramework/logging/Logger.h"

namespace Brinewright {
namespace TarvoFramework {

// Discards everything.
class DummyLogger : public Logger {
public:
  void Write(LogType type, const char *text) override;
  void Format(LogType type, const char *format, ...) override __attribute__((format(printf, 3, 4)));
  void FormatV(LogType type, const char *format, va_list arguments) override
      __attribute__((format(printf, 3, 0)));
  bool LogEnabled(LogType type) const override;
  void SetLevel(LogType level) override;
};

} // namespace TarvoFramework
} // namespace Brinewright
