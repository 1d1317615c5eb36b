#include "TarvoFramework/filesets/CSVSample.h"

#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ThrownText;
using Fields = std::vector<std::string>;

namespace {

Fields Parse(const std::string &text) {
  CSVSample sample(Fields{"stale"});
  sample.FromString(text);
  return sample.Container();
}

TEST(CSVSampleTest, ConstructionAndAccess) {
  EXPECT_TRUE(CSVSample(0, 0).IsEmpty());
  EXPECT_EQ(Fields(3), CSVSample(3, 0).Container());
  CSVSample sample("T", 4);
  (sample += "a") += "b";
  EXPECT_EQ((Fields{"T", "a", "b"}), sample.Container());
  sample[1] = "x";
  EXPECT_EQ("x", static_cast<const CSVSample &>(sample)[1]);
  EXPECT_EQ("CSVSample[3] is out of range: the container only has 3 elements",
            ThrownText<std::invalid_argument>([&] { sample[3]; }));
  CSVSample copy = sample;
  sample.Clear();
  EXPECT_EQ(0u, sample.Size());
  EXPECT_EQ(3u, copy.Size());
}

TEST(CSVSampleTest, FormatsFieldsAndRecords) {
  const struct {
    Fields fields;
    const char *line;
  } cases[] = {
      {{}, "\n"},
      {{""}, "\n"},
      {{"a", "b"}, "a,b\n"},
      {{"a\"b"}, "\"a\"\"b\"\n"},
      {{"a,b", " c "}, "\"a,b\", c \n"},
      {{"cr\rlf\n"}, "\"cr\rlf\n\"\n"},
      {{"x", "", "y"}, "x,,y\n"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.line, CSVSample(c.fields).ToString());
}

TEST(CSVSampleTest, ParsesRecords) {
  const struct {
    const char *text;
    Fields fields;
  } cases[] = {
      {"a,b\n", {"a", "b"}},
      {"a,b", {"a"}},   // no line end: the last field is lost
      {"abc", {}},      // a single field without line end: nothing
      {"\n", {}},       // empty line
      {"  \t\n", {}},   // white space only
      {"\"\"\n", {""}}, // one empty quoted field
      {"x,,y\n", {"x", "", "y"}},
      {"x,\n", {"x", ""}},
      {"\"a\"\"b\"\n", {"a\"b"}},
      {"\"q\"  ,y\n", {"q", "y"}}, // blanks after the closing quote
      {"a,  \"q\",c\n", {"a"}},    // blanks before an opening quote stop the record
      {"a,b\"c,d\n", {"a"}},       // a quote inside an unquoted field
      {"\"q\"x,y\n", {}},          // data after the closing quote
      {"\"open,\n", {}},           // end of input inside quotes
      {"\"a\r\nb\"\r\nnext\n", {"a\r\nb"}},
      {"a\rb,c\r\n", {"a\rb", "c"}}, // a lone CR belongs to the field
      {" a , b \n", {" a ", " b "}},
      {"caf\xc3\xa9\n", {"caf\xc3\xa9"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.fields, Parse(c.text)) << c.text;
}

TEST(CSVSampleTest, ReadsLineEndsWholeFromStream) {
  std::istringstream in("a,b\r\nc\n\n\"d\"\"\"\r\n");
  CSVSample sample;
  std::vector<Fields> records;
  while (in.good()) {
    sample.ParseCSV(in);
    if (!sample.IsEmpty())
      records.push_back(sample.Container());
  }
  EXPECT_EQ((std::vector<Fields>{{"a", "b"}, {"c"}, {"d\""}}), records);
}

TEST(CSVSampleTest, RoundTripsAwkwardFields) {
  const Fields fields{"a\"b", "a,b", "  ", "cr\r\nlf", "", "\"", "last"};
  EXPECT_EQ(fields, Parse(CSVSample(fields).ToString()));
  // A field of spaces alone on its line has no content: the line reads as no record.
  EXPECT_EQ(Fields{}, Parse(CSVSample(Fields{"  "}).ToString()));
}

TEST(CSVSampleTest, ParseCSVFieldErrors) {
  const struct {
    const char *text;
    const char *message;
  } cases[] = {
      {"abc", "At end of file"},
      {"", "At end of file"},
      {" \"x\"", "Unexpected double-quote after the start of the CSV field"},
      {"\"x", "Unexpected end of file in quoted item"},
      {"\"x\"y", "Unexpected data found after double quote"},
      {"\"x\"", "Unexpected data found after double quote"},
  };
  for (const auto &c : cases) {
    std::istringstream in(c.text);
    EXPECT_EQ(c.message, ThrownText([&] { CSVSample::ParseCSVField(in); })) << c.text;
  }
  std::istringstream in("\"q\" ,rest\n");
  bool hasContent = false;
  EXPECT_EQ("q", CSVSample::ParseCSVField(in, hasContent));
  EXPECT_TRUE(hasContent);
  EXPECT_EQ(',', in.peek()); // the separator stays unread
  in.get();
  EXPECT_EQ("rest", CSVSample::ParseCSVField(in, hasContent));
  EXPECT_EQ('\n', in.peek());
}

} // namespace
