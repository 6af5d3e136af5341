/*
 * Moves uploads into the held folder, writes a text record beside each, and reads both back for
 * listing and release. HoldUpload picks a free name, moves the file and only then writes its
 * record; HoldAgain rewrites the record of a file that stays in place. FormatHoldRecord and
 * ParseHoldRecord are the two sides of one "key: value" format and share its key constants.
 * ListHeld pairs files with records by name alone, so the suffix rule in HoldRecordFile ties the
 * writing side to the listing side. ReleaseRecord turns a parsed record back into an upload
 * record.
 */
#include "process/held_folder.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "board/text_reader.h"
#include "board/text_writer.h"
#include "common/number.h"
#include "process/move_note.h"

namespace kestron {

namespace {

// The last part of the board's name `path`: what follows its last
// backslash, slash or drive colon.
std::string LeafOf(const std::string& path) {
  // "C:\UP\A.ZIP" gives "A.ZIP" and "C:A.ZIP" gives "A.ZIP"; a path that ends in a separator gives
  // an empty string, which HoldUpload refuses.
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool EndsWith(const std::string& text, std::string_view end) {
  // The length test comes first because the subtraction would wrap round for a text shorter than
  // `end`.
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A value as one line of a record: no control character breaks it.
std::string OneLine(std::string text) {
  for (char& c : text) {
    // The cast keeps bytes of 128 and up, which a signed char would make negative and so turn into
    // '?'. A line feed let through would start a new line that ParseHoldRecord could take for
    // another key.
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return text;
}

// The record's keys, in the order they are written.
constexpr char kTitle[] = "Kestron held upload";
// Writer and parser both use these keys: a changed word makes the parser pass over that field in
// records already on disk. No key may contain ": ", since the parser splits at the first one.
constexpr char kHeldAt[] = "held at";
constexpr char kNode[] = "node";
constexpr char kUploader[] = "uploader";
constexpr char kHeldAs[] = "held as";
constexpr char kUploadedAs[] = "uploaded as";
constexpr char kSize[] = "size";
constexpr char kReason[] = "reason";
constexpr char kWhy[] = "why";
constexpr char kDestination[] = "destination";
constexpr char kListing[] = "listing";
constexpr char kName[] = "name";
constexpr char kDate[] = "date";
constexpr char kType[] = "type";
constexpr char kSentRecord[] = "uploader record";
constexpr char kBatch[] = "check batch";
constexpr char kOutput[] = "output";

// Writes the record `why` of the upload held as `heldAs` into `file`, its
// name and time filled in. The record says why; an upload held without one
// (its record could not be written) still shows as held.
void WriteHoldRecord(Platform& platform, const std::string& file,
                     const std::string& heldAs, HoldRecord why) {
  why.heldAs = heldAs;
  why.heldAt = FormatStamp(platform.LocalTime());
  if (std::unique_ptr<File> out = platform.OpenFile(file, OpenMode::kWrite)) {
    TextWriter writer(*out);
    writer.Write(FormatHoldRecord(why));
    writer.Flush();
    out->Close();
  }
}

}  // namespace

HoldResult HoldAgain(Platform& platform, const WorkDir& workDir,
                     const std::string& heldAs, HoldRecord why) {
  HoldResult result;
  // Nothing is moved here, so `failure` stays empty; `held` is empty only when the work directory
  // gives no name for `heldAs`.
  result.held = HeldFile(workDir, heldAs);
  if (std::optional<std::string> name = HoldRecordFile(workDir, heldAs)) {
    WriteHoldRecord(platform, *name, heldAs, std::move(why));
  }
  return result;
}

std::string FormatStamp(const LocalDateTime& time) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d",
                time.year, time.month, time.day, time.hour, time.minute,
                time.second);
  return stamp;
}

std::optional<std::string> HoldRecordFile(const WorkDir& workDir,
                                          const std::string& heldName) {
  return HeldFile(workDir, heldName + kHoldRecordSuffix);
}

std::string FormatHoldRecord(const HoldRecord& record) {
  std::string text = std::string(kTitle) + "\n";
  auto line = [&](const char* key, const std::string& value) {
    text += std::string(key) + ": " + OneLine(value) + "\n";
  };
  line(kHeldAt, record.heldAt);
  line(kNode, std::to_string(record.node));
  line(kUploader, record.uploader);
  line(kHeldAs, record.heldAs);
  line(kUploadedAs, record.uploadedAs);
  line(kSize, std::to_string(record.size));
  line(kReason, HoldReasonName(record.reason));
  line(kWhy, record.reasonText);
  line(kDestination, record.destination);
  line(kListing, record.listing);
  line(kName, record.fileName);
  line(kDate, record.date);
  line(kType, record.type);
  line(kSentRecord, std::to_string(record.uploaderRecordNo));
  // Left out when empty, and the parser then leaves `batch` at its empty default, so the record
  // reads back the same.
  if (!record.batch.empty()) line(kBatch, record.batch);
  for (const std::string& output : record.output) line(kOutput, output);
  return text;
}

std::optional<HoldRecord> ParseHoldRecord(const std::string& text) {
  HoldRecord record;
  bool titled = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a line feed still counts: `end` becomes the text's size, and `at`, one
    // past it, ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Accepts a record saved with CR LF line ends; otherwise the title would not match and the
    // whole record would be refused.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!titled) {
      if (line != kTitle) return std::nullopt;
      titled = true;
      continue;
    }
    // The first ": " divides the line, so "why: move: failed" gives the key "why" and the value
    // "move: failed". A line without one is passed over, its field keeping its default.
    size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    std::string value = line.substr(colon + 2);
    // An unknown key is ignored, and a repeated one overwrites the earlier value, except "output",
    // whose lines add up in order.
    if (key == kHeldAt) record.heldAt = value;
    else if (key == kNode) record.node = ParseNumber(value);
    else if (key == kUploader) record.uploader = value;
    else if (key == kHeldAs) record.heldAs = value;
    else if (key == kUploadedAs) record.uploadedAs = value;
    else if (key == kSize) record.size = ParseNumber(value);
    else if (key == kReason) record.reason = HoldReasonNamed(value);
    else if (key == kWhy) record.reasonText = value;
    else if (key == kDestination) record.destination = value;
    else if (key == kListing) record.listing = value;
    else if (key == kName) record.fileName = value;
    else if (key == kDate) record.date = value;
    else if (key == kType) record.type = value;
    else if (key == kSentRecord) record.uploaderRecordNo = ParseNumber(value);
    else if (key == kBatch) record.batch = value;
    else if (key == kOutput) record.output.push_back(value);
  }
  // Reached without a title only when the text is empty.
  if (!titled) return std::nullopt;
  return record;
}

UploadRecord ReleaseRecord(const HoldRecord& record,
                           const std::string& heldFile) {
  UploadRecord upload;
  upload.uploaderRecordNo = record.uploaderRecordNo;
  upload.sourcePath = heldFile;
  upload.destinationPath = record.destination;
  upload.listingPath = record.listing;
  upload.fileName = record.fileName.substr(0, kMaxFileNameToken);
  upload.size = static_cast<int32_t>(record.size);
  upload.dateField = MakeDateField(record.date, false);
  upload.archiveType = record.type;
  return upload;
}

HoldResult HoldUpload(Platform& platform, const WorkDir& workDir,
                      const UploadRecord& record, HoldRecord why) {
  HoldResult result;
  std::optional<std::string> dir = HeldDir(workDir);
  if (!dir || !platform.MakeDirectory(*dir)) {
    // Fetched before DisplayName is called, so that no later platform call can replace the error
    // text.
    result.failure = platform.LastErrorText();
    result.failure = "cannot make " +
                     platform.DisplayName(dir.value_or("held\\")) + ": " +
                     result.failure;
    return result;
  }
  const std::string leaf = LeafOf(record.sourcePath);
  if (leaf.empty()) {
    result.failure = "its path names a folder, not a file";
    return result;
  }
  // Number 0 stands for the plain name, then come "A.ZIP.1", "A.ZIP.2" and so on, the last number
  // included.
  for (int number = 0; number <= kMaxHeldNumber; ++number) {
    const std::string heldAs =
        number == 0 ? leaf : leaf + "." + std::to_string(number);
    std::optional<std::string> name = HeldFile(workDir, heldAs);
    std::optional<std::string> recordName = HoldRecordFile(workDir, heldAs);
    // Ends the search instead of trying on, as higher numbers only make the name longer. The
    // record's name is checked before the move too, so no upload is moved in whose record could
    // not be named.
    if (!name || !recordName) {
      result.failure = "its name in " + platform.DisplayName(*dir) +
                       " would be longer than " +
                       std::to_string(kMaxNameLength) + " characters";
      return result;
    }
    // A record left without its upload also blocks the name; otherwise the write below would
    // replace it.
    if (platform.StatFile(*name) || platform.StatFile(*recordName)) continue;
    if (!MoveNoted(platform, workDir, record.sourcePath, *name)) {
      // Kept before StatFile below can change the last error.
      result.failure = platform.LastErrorText();
      // Another file took the name meanwhile: the next one is tried.
      if (platform.StatFile(*name)) continue;
      return result;
    }
    // `held` is what tells success: `failure` may still carry the text of an earlier name's failed
    // move.
    result.held = name;
    // Moving from `why` inside the loop is sound because the function returns right after.
    WriteHoldRecord(platform, *recordName, heldAs, std::move(why));
    return result;
  }
  result.failure = "every name up to " + leaf + "." +
                   std::to_string(kMaxHeldNumber) + " in " +
                   platform.DisplayName(*dir) +
                   " is taken";
  return result;
}

std::optional<HeldFolder> ListHeld(Platform& platform, const WorkDir& workDir) {
  std::optional<std::string> dir = HeldDir(workDir);
  if (!dir) return std::nullopt;
  std::optional<std::vector<std::string>> entries = platform.ListDirectory(*dir);
  if (!entries) return std::nullopt;
  // The binary search in `listed` depends on this order, as does the order of the uploads
  // returned.
  std::sort(entries->begin(), entries->end());
  HeldFolder folder;
  auto listed = [&](const std::string& name) {
    return std::binary_search(entries->begin(), entries->end(), name);
  };
  for (const std::string& entry : *entries) {
    std::optional<std::string> name = HeldFile(workDir, entry);
    // A link held as not a regular file is listed as itself.
    std::optional<EntryStatus> status =
        name ? platform.StatEntry(*name) : std::nullopt;
    // Also passes over an entry that has gone since the folder was read.
    if (!status || status->kind == FileKind::kDirectory) continue;
    if (EndsWith(entry, kHoldRecordSuffix)) {
      // "A.ZIP record.txt" belongs to "A.ZIP". A record is never listed as an upload: it is
      // reported as stray or, when its upload is there, read on that upload's own turn.
      std::string upload =
          entry.substr(0, entry.size() - std::string_view(kHoldRecordSuffix).size());
      if (!listed(upload)) folder.strayRecords.push_back(entry);
      continue;
    }
    HeldUpload held;
    held.name = entry;
    // Only a regular file has a size worth showing; a link, pipe or device shows 0.
    held.size = status->kind == FileKind::kFile ? status->identity.size : 0;
    if (listed(entry + kHoldRecordSuffix)) {
      std::optional<std::string> text;
      if (std::optional<std::string> file = HoldRecordFile(workDir, entry)) {
        if (std::unique_ptr<File> in =
                platform.OpenFile(*file, OpenMode::kReadRegular)) {
          // A record is a few lines: no more than its first 64 KiB is read.
          text = ReadUpTo(*in, kHoldRecordReadBytes);
          in->Close();
        }
      }
      if (text) held.record = ParseHoldRecord(*text);
      // True for a record that could not be opened as well as for one that did not parse; an
      // upload with no record at all keeps false.
      held.recordUnreadable = !held.record;
    }
    folder.uploads.push_back(std::move(held));
  }
  return folder;
}

std::optional<std::string> HeldDir(const WorkDir& workDir) {
  return workDir.Name("held\\");
}

std::optional<std::string> HeldFile(const WorkDir& workDir,
                                    std::string_view leaf) {
  return workDir.Name("held\\" + std::string(leaf));
}

}  // namespace kestron
