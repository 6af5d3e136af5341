#include "board/description_filter.h"

#include <gtest/gtest.h>

namespace kestron {
namespace {

TEST(IsFilteredLine, DropsALineWhoseShareOfFilterCharactersIsGreater) {
  const std::string chars = "-=*\n";
  struct Case {
    std::string line;
    int percent;
    bool dropped;
  } cases[] = {
      {std::string(10, '-') + "\n", 50, true},   // 100 %
      {"Great game\n", 50, false},               // 1 of 11: 9 %
      {"Great game\n", 8, true},                 // ... above 8
      {"== x ==\n", 50, true},                   // 5 of 8: 62 %
      {"-ab\n", 50, false},                      // exactly 50 stays
      {"\n", 50, true},                          // the line end alone
      {"\n", 1, true},
      {"\n", 99, true},
      {"\n", 100, false},                        // 100 or more drops nothing
      {"----\n", 1000, false},
      {"", 100, true},                           // no characters at all
      {"", -5, true},
      {"-A-a\n", 50, true},                      // 3 of 5: 60 %
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsFilteredLine(c.line, chars, c.percent), c.dropped)
        << '"' << c.line << "\" at " << c.percent;
  }
  // Bytes above 127 match only themselves, letters only their own case.
  EXPECT_TRUE(IsFilteredLine("\xe9\xe9\n", "\xe9\n", 40));
  EXPECT_FALSE(IsFilteredLine("\xe9\xe9\xe9\n", "\xe8\n", 30));
  EXPECT_TRUE(IsFilteredLine("aaa\n", "a\n", 99));
  EXPECT_FALSE(IsFilteredLine("AAA\n", "a\n", 30));
}

TEST(IsFilteredLine, EmptyFilterLineCountsOnlyLineEnds) {
  // 8 characters and the line end: 100 / 9 = 11 % > 10.
  EXPECT_TRUE(IsFilteredLine("12345678\n", "\n", 10));
  EXPECT_FALSE(IsFilteredLine("123456789\n", "\n", 10));
  // A piece of an overlong line has no line end to count.
  EXPECT_FALSE(IsFilteredLine(std::string(299, 'x'), "\n", 0));
}

// The listing prints a line up to its first NUL byte, and the filter counts
// what it prints: the characters before the NUL, the line end only when it
// comes before one.
TEST(IsFilteredLine, CountsALineUpToItsFirstNul) {
  using namespace std::string_literals;
  struct Case {
    std::string line;
    int percent;
    bool dropped;
  } cases[] = {
      {"--\0abcdef\n"s, 50, true},   // 2 of 2, not 2 of 10
      {"ab\0------\n"s, 50, false},  // 0 of 2, not 7 of 10
      {"\0------\n"s, 99, true},     // no characters at all
      {"a-\0\n"s, 50, false},        // 1 of 2: the line end is not counted
      {"a-\n\0"s, 50, true},         // 2 of 3
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsFilteredLine(c.line, "-\n", c.percent), c.dropped)
        << c.line.size() << " bytes at " << c.percent;
  }
}

}  // namespace
}  // namespace kestron
