#pragma once

#include "TarvoFramework/RunTimeTypeName.h"

namespace Brinewright {
namespace Tidings {

using TarvoFramework::RunTimeTypeName;

} // namespace Tidings
} // namespace Brinewright
