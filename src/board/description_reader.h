// A description file read as the checker reads it into an entry: in text
// mode, no further than its first 64 KiB, in lines of at most 299
// characters (a longer line is read in pieces, each a line of its own),
// the first line the main line's text, the others kept or dropped by the
// filter, and no more lines once 100 have gone into the entry.
#ifndef KESTRON_BOARD_DESCRIPTION_READER_H_
#define KESTRON_BOARD_DESCRIPTION_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "board/config_file.h"
#include "board/text_reader.h"
#include "platform/platform.h"

namespace kestron {

inline constexpr size_t kDescriptionReadSize = 300;  // 299 characters

// No more of a description file is read than this many bytes: its text
// ends there, so a line cut there is its last line, as far as it was read.
inline constexpr int64_t kDescriptionByteLimit = 64 * 1024;

// No more description lines than these go into one entry, the main line
// included; the lines the filter drops do not count.
inline constexpr int kDescriptionLineLimit = 100;

// What the entry makes of a description line.
enum class DescriptionLineUse { kMainLine, kKept, kDropped };

class DescriptionReader {
 public:
  // Reads `file` from its start with the filter `config` sets; both must
  // outlive the reader.
  DescriptionReader(File& file, const CheckerConfig& config);

  DescriptionReader(const DescriptionReader&) = delete;
  DescriptionReader& operator=(const DescriptionReader&) = delete;

  // Takes the next line, its line end kept, and what the entry makes of
  // it. Returns false once the text has ended, or when the entry has its
  // 100 lines.
  bool Next(std::string& line, DescriptionLineUse& use);

  // Whether the entry has its 100 lines: nothing more is read.
  bool EntryFull() const { return taken_ >= kDescriptionLineLimit; }

 private:
  TextReader reader_;
  const CheckerConfig& config_;
  int taken_ = 0;      // lines that go into the entry
  bool ended_ = false;  // the text has ended
};

}  // namespace kestron

#endif  // KESTRON_BOARD_DESCRIPTION_READER_H_
