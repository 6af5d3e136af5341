// The fixed-width fields of the listing lines must be byte for byte what
// the printf formats they stand for would make.
#include "common/bounded_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

namespace kestron {
namespace {

// Cuts its result at 127 characters, which is room enough for the widest field here, 45.
std::string Printf(const char* format, const char* text) {
  char out[128];
  std::snprintf(out, sizeof out, format, text);
  return out;
}

TEST(BoundedFormat, FieldsAreWhatPrintfMakes) {
  // The string of five bytes holds a NUL: "%s" stops there, so AppendField, given the whole
  // string, must also yield "ab" and padding.
  const std::string texts[] = {"", "a", "GAME.ZIP", "exactly-12ch",
                               "longer than twelve", std::string("ab\0cd", 5),
                               std::string(60, 'x'), " lead and trail "};
  // Width and precision are the same number, so short text is padded and long text cut: "a" at 8
  // gets seven blanks, the 60 x's keep 8.
  struct Width {
    size_t width;
    const char* left;
    const char* right;
  } widths[] = {{8, "%-8.8s", "%8.8s"}, {12, "%-12.12s", "%12.12s"},
                {45, "%-45.45s", "%45.45s"}};
  for (const std::string& text : texts) {
    for (const Width& w : widths) {
      std::string left, right;
      AppendField(left, text, w.width, Align::kLeft);
      AppendField(right, text, w.width, Align::kRight);
      EXPECT_EQ(left, Printf(w.left, text.c_str())) << text;
      EXPECT_EQ(right, Printf(w.right, text.c_str())) << text;
    }
  }
}

TEST(BoundedFormat, DecimalsAreWhatPrintfMakes) {
  // INT64_MIN has no positive counterpart in int64_t, so plain negation would overflow.
  const int64_t values[] = {0, 7, -7, 42, 999, 1000, -1000, 123456789,
                            INT_MAX, INT_MIN, INT64_MIN};
  for (int64_t value : values) {
    // The least number of digits, sign not counted: with 3, -7 gives "-007" and -1000 stays whole.
    for (int digits : {1, 3}) {
      std::string ours = "x";  // appended to what is there
      AppendDecimal(ours, value, static_cast<size_t>(digits));
      char theirs[40];
      std::snprintf(theirs, sizeof theirs, "x%.*lld", digits,
                    static_cast<long long>(value));
      EXPECT_EQ(ours, theirs) << value << " with " << digits << " digits";
    }
  }
}

}  // namespace
}  // namespace kestron
