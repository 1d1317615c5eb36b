#include "TarvoFramework/values/ShellQuote.h"

#include <gtest/gtest.h>

#include <string>

using namespace Brinewright::TarvoFramework;

TEST(AsOperandTest, OnlyANameThatLooksLikeAnOptionChanges) {
  const struct {
    std::string name, operand;
  } cases[] = {
      {"data.csv", "data.csv"},
      {"-data.csv", "./-data.csv"},
      {"--", "./--"},
      {"-", "./-"},
      {"-cvjf", "./-cvjf"},
      {"a-b", "a-b"},
      {"./-data.csv", "./-data.csv"},
      {"/tmp/-data.csv", "/tmp/-data.csv"},
      {" -data.csv", " -data.csv"},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.operand, AsOperand(c.name)) << "'" << c.name << "'";
}
