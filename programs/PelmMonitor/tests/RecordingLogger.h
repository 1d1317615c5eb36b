#pragma once

#include "TarvoTesting/RecordingLogger.h"

namespace Brinewright::PelmMonitor {
using Brinewright::Testing::RecordingLogger;
} // namespace Brinewright::PelmMonitor
