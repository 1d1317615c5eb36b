#pragma once

#include "TarvoFramework/values/RunTimeTypeName.h"

namespace Brinewright {
namespace Tidings {

using TarvoFramework::RunTimeTypeName;

} // namespace Tidings
} // namespace Brinewright
