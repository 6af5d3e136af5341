// The listing entry: a block of 78-column lines appended to the listing
// file that the upload record names.
#ifndef KESTRON_PROCESS_LISTING_ENTRY_H_
#define KESTRON_PROCESS_LISTING_ENTRY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/work_dir.h"
#include "config/config_file.h"
#include "intake/job_polling.h"
#include "intake/upload_record.h"
#include "platform/platform.h"

namespace kestron {

inline constexpr size_t kUploaderReadSize = 47;      // 46 characters
inline constexpr int64_t kUploaderRecordSize = 47;
inline constexpr size_t kLineBufferSize = 300;

// Each of these appends one line of an entry to `out`, its line end ('\n')
// included.

// The main line: name, size, date and `text`.
void AppendMainLine(std::string& out, const UploadRecord& record,
                    std::string_view text);

// A continuation, custom or uploader line: 33 spaces and `text` in 45
// columns.
void AppendIndentedLine(std::string& out, std::string_view text);

// The node stamp line.
void AppendNodeStamp(std::string& out, int32_t node, LocalDateTime time,
                     std::string_view dateField);

// Appends the upload's entry to its listing file. Returns false when the
// listing file could not be opened or the entry could not be written whole;
// nothing of the entry is then left in the file as far as it can be undone.
bool AppendListingEntry(Platform& platform, const WorkDir& workDir,
                        const UploadRecord& record, const JobInfo& job,
                        bool typeKnown, const CheckerConfig& config);

}  // namespace kestron

#endif  // KESTRON_PROCESS_LISTING_ENTRY_H_
