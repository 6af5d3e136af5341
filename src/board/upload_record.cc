/*
 * Waits for an upload's record to be completely written, then turns its nine tokens into an
 * UploadRecord, and forms the text of such a record. A record passes from opening, through the
 * READY wait, to a fresh read of all tokens; only then are its paths checked and the upload itself
 * looked at. The file is opened anew for each look, so a change by the writer is seen.
 */
#include "board/upload_record.h"

#include <algorithm>
#include <array>
#include <limits>

#include "board/text_reader.h"
#include "common/ascii.h"
#include "common/number.h"

namespace kestron {

namespace {

// How many characters of each token are kept; one more than a field holds
// where a longer token must be told apart.
constexpr std::array<size_t, kRecordTokenCount> kKeptChars = {
    299, 299, kMaxPathToken + 1, kMaxPathToken + 1, kMaxPathToken + 1,
    kMaxFileNameToken, 299, kDateFieldLength, kMaxArchiveType + 1};

// Tries up to twelve times with no pause between, so it bridges only a very brief failure to open;
// the caller takes null as a record that has gone.
std::unique_ptr<File> ReopenAtOnce(Platform& platform,
                                   const std::string& name) {
  for (int i = 0; i < kRecordImmediateReopens; ++i) {
    if (std::unique_ptr<File> file = platform.OpenFile(name, OpenMode::kRead)) {
      return file;
    }
  }
  return nullptr;
}

// Keeps five characters of the first token, so a longer word beginning with READY counts too.
// Reading moves the file's position, so the caller must reopen before taking the tokens.
bool StartsWithReady(File& file) {
  TextReader reader(file);
  std::string token;
  size_t length = 0;
  reader.ReadToken(sizeof kReadyToken - 1, token, length);
  return token == kReadyToken;
}

// Reads the nine tokens; false when the record holds fewer.
bool ReadTokens(File& file,
                std::array<std::string, kRecordTokenCount>& tokens,
                std::array<size_t, kRecordTokenCount>& lengths) {
  TextReader reader(file);
  for (int i = 0; i < kRecordTokenCount; ++i) {
    if (!reader.ReadToken(kKeptChars[i], tokens[i], lengths[i])) return false;
  }
  return true;
}

}  // namespace

// With the swap, "12-31-99" becomes "31/12/99"; without it, the first eight characters stay as
// they are. Positions past the token's end give zero bytes.
std::string MakeDateField(const std::string& token, bool swapDateOrder) {
  std::string date(kDateFieldLength, '\0');
  auto at = [&](size_t i) { return i < token.size() ? token[i] : '\0'; };
  if (swapDateOrder) {
    date = {at(3), at(4), '/', at(0), at(1), '/', at(6), at(7)};
  } else {
    for (size_t i = 0; i < kDateFieldLength; ++i) date[i] = at(i);
  }
  return date;
}

std::string UploadRecordText(const UploadRecordTokens& tokens) {
  std::string text;
  // An empty token would leave a blank line, which the reader skips as white space, so every later
  // token would move up one place.
  for (const std::string& token :
       {tokens.first, std::to_string(tokens.uploaderRecordNo),
        tokens.sourcePath, tokens.destinationPath, tokens.listingPath,
        tokens.fileName, std::to_string(tokens.size), tokens.date,
        tokens.archiveType}) {
    text += token + "\r\n";
  }
  return text;
}

std::optional<UploadRecord> ReadUploadRecord(
    Platform& platform, const WorkDir& workDir, int32_t node, int32_t upload,
    bool swapDateOrder, std::optional<FileAsRead>* asRead, RecordSkip* skip) {
  RecordSkip unused;
  if (!skip) skip = &unused;
  auto skipped = [skip](RecordSkip why) {
    *skip = why;
    return std::nullopt;
  };
  std::optional<std::string> name = UploadRecordFile(workDir, node, upload);
  std::array<std::string, kRecordTokenCount> tokens;
  std::array<size_t, kRecordTokenCount> lengths{};
  bool opened = false;
  bool complete = false;
  // A record that never opens costs twelve pauses of five seconds, about a minute, before it is
  // given up.
  for (int attempt = 0; attempt < kRecordOpenAttempts && !complete;
       ++attempt) {
    if (platform.StopRequested()) return skipped(RecordSkip::kStopped);
    std::unique_ptr<File> file =
        name ? platform.OpenFile(*name, OpenMode::kRead) : nullptr;
    if (!file) {
      platform.Pause(kRecordRetryPauseMs);
      continue;
    }
    opened = true;
    // The board may mark a record it is still writing with a first token
    // of READY: give it time to finish.
    for (int wait = 0; wait < kReadyMaxWaits && StartsWithReady(*file);
         ++wait) {
      file->Close();
      platform.Pause(kReadyPauseMs);
      if (platform.StopRequested()) return skipped(RecordSkip::kStopped);
      // The name is certain to be there, since the file could not have opened without it.
      file = ReopenAtOnce(platform, *name);
      if (!file) return skipped(RecordSkip::kMissing);
    }
    file->Close();
    file = ReopenAtOnce(platform, *name);
    if (!file) return skipped(RecordSkip::kMissing);
    complete = ReadTokens(*file, tokens, lengths);
    if (asRead) *asRead = FileAsRead{file->Identity()};
    file->Close();
    // A record of fewer than nine tokens is not written to its end yet.
    if (!complete) platform.Pause(kRecordRetryPauseMs);
  }
  if (!complete) {
    return skipped(opened ? RecordSkip::kIncomplete : RecordSkip::kMissing);
  }
  // Tokens 2 to 4 are the source, destination and listing paths. The length goes first, as a
  // longer token was cut when kept and must not be judged as a path.
  for (int path = 2; path <= 4; ++path) {
    if (lengths[path] > kMaxPathToken) {
      return skipped(RecordSkip::kPathTooLong);
    }
    if (!platform.AcceptsPath(tokens[path])) {
      return skipped(RecordSkip::kPathRefused);
    }
  }
  *skip = RecordSkip::kNone;

  UploadRecord record;
  record.uploaderRecordNo = ParseNumber(tokens[1]);
  record.sourcePath = tokens[2];
  record.destinationPath = tokens[3];
  record.listingPath = tokens[4];
  record.fileName = tokens[5];
  record.size = ParseNumber(tokens[6]);
  record.dateField = MakeDateField(tokens[7], swapDateOrder);
  record.archiveType = tokens[8];
  LookAtUpload(platform, record);
  return record;
}

// ReadUploadRecord stores the type unchecked. Four characters of it are kept, so "ZIPX" fails here
// instead of passing as "ZIP".
bool IsValidArchiveType(std::string_view type) {
  if (type.empty() || type.size() > kMaxArchiveType) return false;
  for (char c : type) {
    if (!IsAsciiAlnum(c)) return false;
  }
  return true;
}

void LookAtUpload(Platform& platform, UploadRecord& record) {
  record.source = platform.StatEntry(record.sourcePath);
  record.sourceFound = record.source.has_value();
  // For a missing upload, a link or a directory, the size the record gave stays.
  if (!record.source || record.source->kind != FileKind::kFile) return;
  // Capped before the narrowing: a file of 3221225472 bytes is recorded as 2147483647, not as a
  // negative size.
  record.size = static_cast<int32_t>(std::min<int64_t>(
      record.source->identity.size, std::numeric_limits<int32_t>::max()));
}

}  // namespace kestron
