#pragma once

#include "all.hh"

#include <gtest/gtest.h>

namespace Brinewright::Testing {

// Whether the target refuses a command that is no text as every program does: with
// BadParameter("command", "Incoming command type is not a string").
::testing::AssertionResult RefusesNonText(Tarvo::ICommandable_ptr target);

} // namespace Brinewright::Testing
