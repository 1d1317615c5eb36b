#pragma once

#include "TarvoTesting/RecordingLogger.h"

namespace Brinewright::Hostlink::TestSupport {
using Brinewright::Testing::RecordingLogger;
} // namespace Brinewright::Hostlink::TestSupport
