// The listing entry: a block of 78-column lines appended to the listing
// file that the upload record names.
#ifndef KESTRON_BOARD_LISTING_ENTRY_H_
#define KESTRON_BOARD_LISTING_ENTRY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/config_file.h"
#include "board/job_control.h"
#include "board/upload_record.h"
#include "board/work_dir.h"
#include "platform/platform.h"

namespace kestron {

inline constexpr size_t kLineBufferSize = 300;

// Each of these appends one line of an entry to `out`, its line end ('\n')
// included.

// The main line's first columns: the name, a blank, the size
// right-aligned.
inline constexpr size_t kNameColumns = 12;
inline constexpr size_t kSizeColumns = 8;

// The main line: name, size, date and `text`.
void AppendMainLine(std::string& out, const UploadRecord& record,
                    std::string_view text);

// The fields of a main line read back: its name and its size as the line
// shows them, without the blanks that fill their columns (a name cut to 12
// characters, a size to its first 8).
struct MainLineFields {
  std::string name;
  std::string size;
};

// Reads back the fields of `line`, a line of an entry with or without its
// line end. Nothing when it is no main line: a continuation line (it
// begins with a blank) or one too short to hold the fields.
std::optional<MainLineFields> ReadMainLine(std::string_view line);

// A continuation, custom or uploader line: 33 spaces and `text` in 45
// columns.
void AppendIndentedLine(std::string& out, std::string_view text);

// The node stamp line.
void AppendNodeStamp(std::string& out, int32_t node, LocalDateTime time,
                     std::string_view dateField);

// Where an entry went in its listing: the listing's length before it (a
// final Ctrl-Z that the entry took the place of already cut) and after it.
struct ListingPlace {
  int64_t start = -1;
  int64_t end = -1;
  bool ctrlZCut = false;
};

// What an entry's text came from, and why its listing could not be
// written: what the log tells of it.
struct EntryReport {
  enum class Source {
    kNone,     // no description: a message on the main line
    kCorrupt,  // the check batch left corrupt.dat
    kRead,     // lines of file_id.diz
  };
  Source source = Source::kNone;
  int linesRead = 0;  // description lines read
  int linesKept = 0;  // of them, those in the entry (the main line's text too)
  // When the entry could not be appended: why, as a sentence part.
  std::string failure;
};

// Appends the upload's entry to its listing file, and tells where it went
// in `place` and what it holds in `report` when they are given. Returns
// false when the listing file could not be opened, the entry could not be
// written whole, or the listing could not be closed after it; nothing of
// the entry is then left in the file as far as it can be undone (after a
// failed close it is taken back as TakeBackListingEntry does).
bool AppendListingEntry(Platform& platform, const WorkDir& workDir,
                        const UploadRecord& record, const JobInfo& job,
                        bool typeKnown, const CheckerConfig& config,
                        ListingPlace* place = nullptr,
                        EntryReport* report = nullptr);

// Takes the entry at `place` back out of the listing `listingPath`, and
// gives back the Ctrl-Z it took the place of, when the listing still ends
// with it (its length is still place.end); otherwise leaves the listing as
// it is. Returns whether the entry was taken back.
// The name fields of the entries of the listing `file`, read from its
// start: the first 12 characters of each line that begins with neither a
// blank nor a line end (an entry's main line), trailing blanks left out.
// A description line, indented, is none.
std::vector<std::string> ReadEntryNames(File& file);

bool TakeBackListingEntry(Platform& platform, const std::string& listingPath,
                          const ListingPlace& place);

}  // namespace kestron

#endif  // KESTRON_BOARD_LISTING_ENTRY_H_
