#include "board/text_reader.h"

#include <gtest/gtest.h>

#include "board/text_writer.h"
#include "platform/memory/memory_file.h"

namespace kestron {
namespace {

// All lines of `content` read with read size `size`, each piece chunked by
// one byte and by a large buffer alike; no more than `bound` bytes of it
// when one is given.
std::vector<std::string> Lines(const std::string& content, size_t size,
                               int64_t bound = -1) {
  std::vector<std::string> lines[2];
  size_t chunks[2] = {1, 4096};
  for (int i = 0; i < 2; ++i) {
    MemoryFile file(content, chunks[i]);
    TextReader reader(file);
    if (bound >= 0) reader.StopAfter(bound);
    for (std::string line; reader.ReadLine(size, line);) lines[i].push_back(line);
  }
  EXPECT_EQ(lines[0], lines[1]) << "depends on how the file is read";
  return lines[1];
}

using Lines_ = std::vector<std::string>;

TEST(TextReader, ReadsLinesInTextMode) {
  struct Case {
    std::string content;
    Lines_ lines;
  } cases[] = {
      {"a\r\nb\n", {"a\n", "b\n"}},             // CR LF and LF alike
      {"a\rb\n", {"a\rb\n"}},                   // a lone CR is a character
      {"a\r\r\nb", {"a\r\n", "b"}},             // CR before CR LF
      {"a\r", {"a\r"}},                         // CR at the very end
      {"a\nb\x1a" "c\nd\n", {"a\n", "b"}},      // Ctrl-Z ends the file
      {"\x1a" "abc", {}},                       // ... even at the start
      {"a\r\x1a\n", {"a\r"}},                   // CR then Ctrl-Z
      {std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},  // NUL kept
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.content, 100), c.lines);
}

TEST(TextReader, LineReadOfSizeNTakesAtMostNMinusOneCharacters) {
  EXPECT_EQ(Lines("abcdefg\n", 4), (Lines_{"abc", "def", "g\n"}));
  EXPECT_EQ(Lines("abc\ndef\n", 5), (Lines_{"abc\n", "def\n"}));
  // A CR LF pair counts as the one character it reads as.
  EXPECT_EQ(Lines("abc\r\nd", 5), (Lines_{"abc\n", "d"}));
}

// The bound counts the file's bytes, a CR LF pair as two, and the text
// ends at it as at the file's end.
TEST(TextReader, ReadsNoFurtherThanItsBound) {
  const std::string content = "abc\r\ndef\r\n" + std::string(5000, 'g');
  struct Case {
    int64_t bound;
    Lines_ lines;
  } cases[] = {
      {0, {}},
      {2, {"ab"}},
      {4, {"abc\r"}},  // the CR before the bound, its LF after it
      {5, {"abc\n"}},
      {7, {"abc\n", "de"}},
      {4106, {"abc\n", "def\n", std::string(4096, 'g')}},  // past one buffer
      {1 << 20, {"abc\n", "def\n", std::string(5000, 'g')}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(content, 6000, c.bound), c.lines) << c.bound;
  }
}

TEST(TextReader, MetEndOnlyWhenAReadRunsIntoTheEnd) {
  MemoryFile file("one\ntwo");
  TextReader reader(file);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(300, line));
  EXPECT_FALSE(reader.MetEnd());
  ASSERT_TRUE(reader.ReadLine(300, line));
  EXPECT_EQ(line, "two");
  EXPECT_TRUE(reader.MetEnd()) << "ran into the end after taking characters";

  MemoryFile ends("one\n");
  TextReader second(ends);
  ASSERT_TRUE(second.ReadLine(300, line));
  EXPECT_FALSE(second.MetEnd()) << "stopped after the last line end";
  EXPECT_FALSE(second.ReadLine(300, line));
  EXPECT_TRUE(second.MetEnd());
}

TEST(TextReader, ReadsTokensSeparatedByAnyWhiteSpace) {
  MemoryFile file("  one\t\ttwo\r\n\v\fthree  a-very-long-token \x1a four", 1);
  TextReader reader(file);
  std::string token;
  size_t length = 0;
  std::vector<std::string> tokens;
  std::vector<size_t> lengths;
  while (reader.ReadToken(5, token, length)) {
    tokens.push_back(token);
    lengths.push_back(length);
  }
  EXPECT_EQ(tokens, (Lines_{"one", "two", "three", "a-ver"}));
  EXPECT_EQ(lengths, (std::vector<size_t>{3, 3, 5, 17}));
}

TEST(TextWriter, WritesEachLineEndAsCarriageReturnLineFeed) {
  MemoryFile file("");
  TextWriter writer(file);
  writer.Write("a\nb\rc\n\n");
  EXPECT_EQ(file.content(), "") << "nothing is written before the flush";
  ASSERT_TRUE(writer.Flush());
  EXPECT_EQ(file.content(), "a\r\nb\rc\r\n\r\n");
}

}  // namespace
}  // namespace kestron
