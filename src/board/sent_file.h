// The uploader file SENT.DAT: one record for each upload, of fixed size,
// its text the uploader line that an entry may end with.
#ifndef KESTRON_BOARD_SENT_FILE_H_
#define KESTRON_BOARD_SENT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board/work_dir.h"
#include "platform/platform.h"

namespace kestron {

// A record's size in the file, its CR LF included, and the longest text it
// holds.
inline constexpr int64_t kUploaderRecordSize = 47;
inline constexpr size_t kMaxUploaderText = kUploaderRecordSize - 2;

// A record is read in one line read of this size: at most 46 characters,
// stopping early after a line end.
inline constexpr size_t kUploaderReadSize = 47;

// The uploader file "SENT.DAT".
std::optional<std::string> UploaderFile(const WorkDir& workDir);

// The text of record `recordNo` (counted from 1) of the work directory's
// uploader file, without the line end it ends with. Nothing when the file
// cannot be opened, or holds no such record (it is not there, or the
// number is below 1).
std::optional<std::string> ReadSentRecord(Platform& platform,
                                          const WorkDir& workDir,
                                          int32_t recordNo);

// A record as the board writes it: `text` (at most kMaxUploaderText
// characters, no line end) filled out with blanks to its size, then CR LF.
std::string SentRecordText(std::string_view text);

}  // namespace kestron

#endif  // KESTRON_BOARD_SENT_FILE_H_
