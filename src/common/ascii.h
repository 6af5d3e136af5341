// Letter case of the board's names: ASCII only. The board compares names
// whatever the case of A to Z; every other byte, those of 0x80 and above
// included, is itself in any case. (std::tolower and std::toupper follow
// the locale, so they are not used for names.) Header only, so that the
// extractor, linked without the core, folds case the same way.
#ifndef KESTRON_COMMON_ASCII_H_
#define KESTRON_COMMON_ASCII_H_

#include <string>
#include <string_view>

namespace kestron {

// `c` in lower case when it is one of A to Z; otherwise `c` itself.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `c` in upper case when it is one of a to z; otherwise `c` itself.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether `c` is one of A to Z or a to z.
constexpr bool IsAsciiLetter(char c) {
  return AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z';
}

// Whether `c` is an ASCII letter or one of 0 to 9.
constexpr bool IsAsciiAlnum(char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9');
}

// `text` with every ASCII letter in lower case.
inline std::string AsciiLowerCopy(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

// `text` with every ASCII letter in upper case.
inline std::string AsciiUpperCopy(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

// Whether `a` and `b` are equal but for the letter case of ASCII letters.
constexpr bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace kestron

#endif  // KESTRON_COMMON_ASCII_H_
