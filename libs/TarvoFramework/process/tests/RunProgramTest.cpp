/*
 * Checks that RunProgram tells success from failure by a bool alone and passes its arguments on
 * without a shell.
 */
#include "TarvoFramework/process/RunProgram.h"

#include "TarvoTesting/Fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Brinewright::TarvoFramework;
namespace fs = std::filesystem;

TEST(RunProgramTest, TrueOnlyForAnExitWithZero) {
  EXPECT_TRUE(RunProgram({"true"}));
  EXPECT_FALSE(RunProgram({"false"}));
  EXPECT_FALSE(RunProgram({"sh", "-c", "exit 3"}));
  // The shell dies by its own SIGTERM, so there is no exit status to compare, and that counts as
  // failure too.
  EXPECT_FALSE(RunProgram({"sh", "-c", "kill -TERM $$"}));
}

TEST(RunProgramTest, AProgramThatCannotBeStartedIsAFailure) {
  EXPECT_FALSE(RunProgram({"tarvo-no-such-program-anywhere"}));
  EXPECT_FALSE(RunProgram({}));
}

class RunProgramFileTest : public Brinewright::Testing::TempDirTest {};

// No shell reads the arguments: a name with blanks and shell characters stays one argument.
TEST_F(RunProgramFileTest, ANameWithBlanksIsOneArgument) {
  const std::string name = "a b;touch c $(touch d)";
  ASSERT_TRUE(RunProgram({"touch", tmp.File(name)}));
  std::vector<std::string> names;
  for (const fs::directory_entry &entry : fs::directory_iterator(tmp.Path()))
    names.push_back(entry.path().filename().string());
  // Split by a shell, the name would have left a file "a" here instead.
  EXPECT_EQ(std::vector<std::string>{name}, names);
}
