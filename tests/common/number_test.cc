/*
 * Runs tables of texts through ParseNumber and ParseFlag: a number is read from the front of a
 * text, what follows its digits is ignored, and a value out of range becomes the nearer int32_t
 * limit. A flag is set when that number is 1.
 */
#include "common/number.h"

#include <gtest/gtest.h>

#include <climits>

namespace kestron {
namespace {

TEST(ParseNumber, TakesLeadingDigitsAfterWhiteSpaceAndSign) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"42", 42},          {"  42", 42},       {"7 uploads", 7},
      {"\t\n\r\v\f 5", 5}, {"-3", -3},         {"+12", 12},
      {"12abc", 12},       {"abc", 0},         {"", 0},
      {"- 3", 0},          {"\n", 0},          {"007", 7},
      {"2147483647", INT32_MAX},               {"-2147483648", INT32_MIN},
      {"2147483648", INT32_MAX},               {"-2147483649", INT32_MIN},
      {"99999999999999999999999", INT32_MAX},  {"-99999999999999999999", INT32_MIN},
      // Past 64 bits: 2^64 + 1 would wrap to 1 in a 64-bit accumulator.
      {"18446744073709551617", INT32_MAX},     {"-18446744073709551617", INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(ParseFlag, IsSetExactlyWhenTheNumberIsOne) {
  for (const char* set : {"1", "01", "+1", "1 yes", "  1\n", "1\r\n"}) {
    EXPECT_TRUE(ParseFlag(set)) << '"' << set << '"';
  }
  // "11" is clear although it begins with 1, since the whole run of digits is the number.
  for (const char* clear : {"0", "2", "-1", "yes", "", "\n", "11"}) {
    EXPECT_FALSE(ParseFlag(clear)) << '"' << clear << '"';
  }
}

}  // namespace
}  // namespace kestron
