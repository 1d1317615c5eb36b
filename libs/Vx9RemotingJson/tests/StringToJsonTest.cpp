#include "Vx9RemotingJson/StringToJson.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace Brinewright::Vx9RemotingLib {
namespace {

TEST(StringToJsonTest, Table) {
  Json::Value one(Json::objectValue);
  one["a"] = 1;
  const Json::Value empty(Json::objectValue);
  const std::pair<std::string, Json::Value> valid[] = {
      {" \"a\" : 1 ", one}, {"{\"a\":1}", one}, {"\n{ \"a\": 1 }\t", one},
      {"", empty},          {" \r\n ", empty},  {"{}", empty},
  };
  for (const auto &[text, value] : valid)
    EXPECT_EQ(StringToJson(text), value) << text;
  for (const std::string text : {"[1,2]", "5", "\"s\"", "{\"a\":}", "\"a\" 1"})
    EXPECT_THROW(StringToJson(text), JSONParsingError) << text;
}

} // namespace
} // namespace Brinewright::Vx9RemotingLib
