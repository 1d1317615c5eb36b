#pragma once

#include "TarvoTesting/RecordingLogger.h"

namespace Brinewright::TarvoFramework {
using CapturingLogger = Brinewright::Testing::RecordingLogger;
} // namespace Brinewright::TarvoFramework
