#include "common/ascii.h"

#include <gtest/gtest.h>

namespace kestron {
namespace {

// Only A to Z and a to z change case. The bytes just outside the letter
// ranges, and those of 0x80 and above (Latin-1's letters lie 0x20 apart
// too), are their own lower and upper case and never match another byte.
TEST(Ascii, FoldsOnlyTheAsciiLetters) {
  struct Case {
    char c;
    char lower;
    char upper;
    bool letter;
    bool alnum;
  } cases[] = {
      {'A', 'a', 'A', true, true},         {'Z', 'z', 'Z', true, true},
      {'a', 'a', 'A', true, true},         {'z', 'z', 'Z', true, true},
      {'@', '@', '@', false, false},       {'[', '[', '[', false, false},
      {'`', '`', '`', false, false},       {'{', '{', '{', false, false},
      {'0', '0', '0', false, true},        {'9', '9', '9', false, true},
      {'/', '/', '/', false, false},       {':', ':', ':', false, false},
      {'\xC4', '\xC4', '\xC4', false, false}, {'\xE4', '\xE4', '\xE4', false, false},
      {'\x80', '\x80', '\x80', false, false}, {'\xFF', '\xFF', '\xFF', false, false},
  };
  for (const Case& c : cases) {
    const int byte = static_cast<unsigned char>(c.c);
    EXPECT_EQ(AsciiLower(c.c), c.lower) << byte;
    EXPECT_EQ(AsciiUpper(c.c), c.upper) << byte;
    EXPECT_EQ(IsAsciiLetter(c.c), c.letter) << byte;
    EXPECT_EQ(IsAsciiAlnum(c.c), c.alnum) << byte;
    EXPECT_EQ(AsciiLowerCopy(std::string(2, c.c)), std::string(2, c.lower)) << byte;
    EXPECT_EQ(AsciiUpperCopy(std::string(2, c.c)), std::string(2, c.upper)) << byte;
    // A byte equals, case aside, only itself and its other case.
    for (const Case& other : cases) {
      bool same = c.lower == other.lower;
      EXPECT_EQ(EqualIgnoringCase(std::string(1, c.c) + "x", std::string(1, other.c) + "X"),
                same) << byte << " " << static_cast<int>(static_cast<unsigned char>(other.c));
    }
  }
  EXPECT_FALSE(EqualIgnoringCase("INFO.", "info"));
}

}  // namespace
}  // namespace kestron
