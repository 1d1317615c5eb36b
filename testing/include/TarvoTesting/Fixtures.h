#pragma once

#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/TempDir.h"

#include <gtest/gtest.h>
#include <memory>

namespace Brinewright::Testing {

// A test with its own temporary directory.
class TempDirTest : public ::testing::Test {
protected:
  TempDir tmp;
};

// A test with its own temporary directory and its own omniNames.
class NamingServiceTest : public TempDirTest {
protected:
  void SetUp() override { naming = std::make_unique<NamingService>(tmp.File("omniNames")); }
  void TearDown() override { naming.reset(); }
  std::unique_ptr<NamingService> naming;
};

} // namespace Brinewright::Testing
