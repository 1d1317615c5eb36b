#pragma once

#include "TarvoTesting/RecordingLogger.h"

namespace Brinewright::Tidings::Testing {
using Brinewright::Testing::RecordingLogger;
} // namespace Brinewright::Tidings::Testing
