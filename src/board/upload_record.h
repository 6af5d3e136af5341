// The upload record FILE<node>.<n>: nine tokens that say where an upload
// lies, where it goes, which listing gets its entry and what the entry shows.
#ifndef KESTRON_BOARD_UPLOAD_RECORD_H_
#define KESTRON_BOARD_UPLOAD_RECORD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board/job_control.h"
#include "board/work_dir.h"
#include "platform/platform.h"

namespace kestron {

inline constexpr int kRecordOpenAttempts = 12;
inline constexpr int kRecordRetryPauseMs = 5000;
inline constexpr int kRecordImmediateReopens = 12;
inline constexpr int kReadyPauseMs = 3000;
inline constexpr int kReadyMaxWaits = 20;
inline constexpr char kReadyToken[] = "READY";

inline constexpr int kRecordTokenCount = 9;
inline constexpr size_t kMaxPathToken = 255;
inline constexpr size_t kMaxFileNameToken = 15;
inline constexpr size_t kDateFieldLength = 8;

// The widest archive type: an upload record's type, and so a check batch's
// name, has at most three characters.
inline constexpr size_t kMaxArchiveType = 3;

// Whether `type` can name a check batch at all: one to three letters or
// digits. Anything else could reach outside the work directory.
bool IsValidArchiveType(std::string_view type);

struct UploadRecord {
  int32_t uploaderRecordNo = 0;
  std::string sourcePath;
  std::string destinationPath;
  std::string listingPath;
  std::string fileName;  // at most 15 characters
  int32_t size = 0;
  // Exactly eight characters; positions past a short date token are zero
  // bytes, so the field prints as far as its first zero byte.
  std::string dateField = std::string(kDateFieldLength, '\0');
  // As the record has it; one longer than three characters names no type.
  std::string archiveType;
  // Whether something is at the upload's path, and what: the upload's own
  // entry, a link at its end not followed (its size is a regular file's
  // own). Taken as the record is read, and compared before the move.
  bool sourceFound = false;
  std::optional<EntryStatus> source;
};

// Looks at the upload at `record.sourcePath` itself (never through a link
// at its end): fills in `source` and `sourceFound`, and takes the size of a
// regular file from it (the record's stays for anything else).
void LookAtUpload(Platform& platform, UploadRecord& record);

// Builds the date field from the date token: its first eight characters,
// or day/month/year from a month-first date when `swapDateOrder` is set.
std::string MakeDateField(const std::string& token, bool swapDateOrder);

// Why an upload is skipped at its record.
enum class RecordSkip {
  kNone,         // the record was read
  kMissing,      // it never opened in its attempts, or went while read
  kIncomplete,   // it opened but never held all nine words
  kPathTooLong,  // it names a path longer than kMaxPathToken characters
  kPathRefused,  // it names a path the platform does not accept
  kStopped,      // a stop came while it was waited for
};

// An upload record's nine tokens as the board writes them. Each is one
// word (not empty, no white space); the paths are at most kMaxPathToken
// characters, the name kMaxFileNameToken and the type kMaxArchiveType.
struct UploadRecordTokens {
  // Read and dropped; "READY" marks a record still being written.
  std::string first;
  int64_t uploaderRecordNo = 0;
  std::string sourcePath;
  std::string destinationPath;
  std::string listingPath;
  std::string fileName;
  int64_t size = 0;
  std::string date;  // month first: "MM-DD-YY"
  std::string archiveType;
};

// The record's text: the nine tokens in their order, each on a line of its
// own that ends in CR LF, the numbers in decimal.
std::string UploadRecordText(const UploadRecordTokens& tokens);

// Upload number `upload` of a node's job: "FILE<node>.<upload>".
std::optional<std::string> UploadRecordFile(const WorkDir& workDir,
                                            int32_t node, int32_t upload);

// Reads the upload record of `upload` on `node`, waiting up to twelve attempts for it
// to open and hold all nine tokens, and looks at the upload itself
// (LookAtUpload). Nothing when the record never became readable, or names a path
// longer than kMaxPathToken characters or one the platform does not accept: that
// upload is then skipped, and `skip`, when given, tells why (kNone when
// the record was read). A stop requested meanwhile ends the waiting
// (kStopped). `asRead`, when given, is set to the record file
// as it was last read (also when the upload is then skipped), and stays
// nothing when it never opened.
std::optional<UploadRecord> ReadUploadRecord(
    Platform& platform, const WorkDir& workDir, int32_t node, int32_t upload,
    bool swapDateOrder, std::optional<FileAsRead>* asRead = nullptr,
    RecordSkip* skip = nullptr);

}  // namespace kestron

#endif  // KESTRON_BOARD_UPLOAD_RECORD_H_
