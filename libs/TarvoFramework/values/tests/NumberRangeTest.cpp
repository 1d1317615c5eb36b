/*
 * Pins down which numbers ReadNumberInRange, CheckRange and ReadWholeNumber accept, and the exact
 * wording when they refuse. Accepted input is compared by value. Refused input goes through
 * Refusal, which turns the NumberOutOfRange exception into its message, so the expected texts can
 * be plain strings.
 */
#include "TarvoFramework/values/NumberRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

using namespace Brinewright::TarvoFramework;

namespace {

// Gives "(accepted)" when the read goes through, so a missing refusal shows up as a text mismatch.
// An exception unrelated to NumberOutOfRange is not caught here and fails the test.
std::string Refusal(const std::function<void()> &read) {
  try {
    read();
  } catch (const NumberOutOfRange &e) {
    return e.what();
  }
  return "(accepted)";
}

} // namespace

TEST(NumberRangeTest, ReadsNumbersInsideTheirRange) {
  EXPECT_EQ(ReadNumberInRange<int>("retries", "1", 1, 1000), 1);
  // Both ends belong to the range: 1 and 1000 are taken, while 0 is refused below.
  EXPECT_EQ(ReadNumberInRange<int>("retries", "1000", 1, 1000), 1000);
  EXPECT_EQ(ReadNumberInRange<std::uint16_t>("port", "0x10", 1, 65535), 16);
  EXPECT_EQ(ReadNumberInRange<double>("distance", "2.5", 0.0, 1e6), 2.5);
  EXPECT_EQ(CheckRange<long>("count", 0, 0, 10), 0);
}

TEST(NumberRangeTest, RefusesWithTheNameAndTheRange) {
  // A number outside the range is quoted bare, as in 0. Text that gives no number of the type
  // stands in quotes, so '-1' for unsigned and '99999999999' for int do too, and empty text
  // becomes the word nothing.
  const std::string range = " must be a number from 1 to 1000, not ";
  const struct {
    std::function<void()> read;
    std::string text;
  } cases[] = {
      {[] { ReadNumberInRange<int>("retries", "0", 1, 1000); }, "retries" + range + "0"},
      {[] { ReadNumberInRange<int>("retries", "", 1, 1000); }, "retries" + range + "nothing"},
      {[] { ReadNumberInRange<int>("retries", "ten", 1, 1000); }, "retries" + range + "'ten'"},
      {[] { ReadNumberInRange<int>("retries", "2.5", 1, 1000); }, "retries" + range + "'2.5'"},
      {[] { ReadNumberInRange<unsigned>("retries", "-1", 1, 1000); }, "retries" + range + "'-1'"},
      {[] { ReadNumberInRange<int>("retries", "99999999999", 1, 1000); },
       "retries" + range + "'99999999999'"},
      {[] { CheckRange<std::uint32_t>("retries", 4294967295u, 1, 1000); },
       "retries" + range + "4294967295"},
      {[] { ReadNumberInRange<double>("d", "nan", 0.0, 1.0); },
       "d must be a number from 0 to 1, not nan"},
      {[] { ReadNumberInRange<double>("d", "inf", 0.0, 1.0); },
       "d must be a number from 0 to 1, not inf"},
      {[] { CheckRange<double>("d", std::nan(""), 0.0, 1.0); },
       "d must be a number from 0 to 1, not nan"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Refusal(c.read), c.text);
}

// Values whose whole range means something: only what is no number or lies beyond the type
// is refused, and the error says what is taken.
TEST(NumberRangeTest, WholeAndClampedNumbersRefuseOnlyWhatIsNoNumber) {
  const std::string taken = "a whole number of samples (a negative one sets no limit)";
  EXPECT_EQ(ReadWholeNumber<std::int32_t>("count", "-2", taken), -2);
  EXPECT_EQ(ReadWholeNumber<std::int32_t>("count", "0x10", taken), 16);
  EXPECT_EQ(Refusal([&] { ReadWholeNumber<std::int32_t>("count", "abc", taken); }),
            "count takes " + taken + ", not 'abc'");
  EXPECT_EQ(Refusal([&] { ReadWholeNumber<std::int32_t>("count", "", taken); }),
            "count takes " + taken + ", not nothing");
  // One more than the largest 32-bit signed value, 2147483647, so it is refused although it is a
  // whole number.
  EXPECT_EQ(Refusal([&] { ReadWholeNumber<std::int32_t>("count", "2147483648", taken); }),
            "count takes " + taken + ", not '2147483648'");

  // The minus sign alone is no reason to refuse an unsigned number: -0 is zero, but -5 has no
  // unsigned value.
  EXPECT_EQ(ReadWholeNumber<unsigned>("id", "-0", "an ID"), 0u);
  EXPECT_EQ(Refusal([] { ReadWholeNumber<unsigned>("id", "-5", "an ID"); }),
            "id takes an ID, not '-5'");
  EXPECT_EQ(Refusal([] { ReadWholeNumber<int>("id", "2.5", "an ID"); }),
            "id takes an ID, not '2.5'");
}
