#include "board/listing_entry.h"

#include <algorithm>

#include "board/description_reader.h"
#include "board/node_dir.h"
#include "board/sent_file.h"
#include "board/text_reader.h"
#include "board/text_writer.h"
#include "common/bounded_format.h"

namespace kestron {

namespace {

std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats one line of the entry. Every format used here yields far less
// than the line buffer holds.
std::string Line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::optional<std::string> line =
      VBoundedFormat(kLineBufferSize - 1, format, args);
  va_end(args);
  return line.value_or(std::string());
}

void RemoveTrailingLineEnd(std::string& text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
}

// A description line as its 45-column field shows it: a tab becomes spaces
// up to the next multiple of 8 columns (the field's first column is 0).
// The line end is dropped, and so are carriage returns that end the line
// (a last line's, or those of a file converted to CR LF twice): on screen
// they would send the field's padding over the text. What passes the
// field's end is cut later.
std::string DescriptionField(std::string_view line) {
  constexpr size_t kFieldColumns = 45;
  constexpr size_t kTabColumns = 8;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string field;
  for (char c : line) {
    if (field.size() >= kFieldColumns) break;
    if (c == '\t') {
      field.append(kTabColumns - field.size() % kTabColumns, ' ');
    } else {
      field.push_back(c);
    }
  }
  return field;
}

// Writes the main line from the first description line and the
// continuation lines the filter lets through, and counts the lines read
// and kept in `report`. Returns false, writing nothing, when the
// description file holds no text at all.
bool WriteDescription(File& file, const UploadRecord& record,
                      const CheckerConfig& config, std::string& entry,
                      EntryReport& report) {
  DescriptionReader reader(file, config);
  std::string line;
  line.reserve(kDescriptionReadSize);
  DescriptionLineUse use;
  if (!reader.Next(line, use)) return false;  // the first is the main line
  AppendMainLine(entry, record, DescriptionField(line));
  report.linesRead = report.linesKept = 1;
  while (reader.Next(line, use)) {
    ++report.linesRead;
    if (use == DescriptionLineUse::kKept) {
      AppendIndentedLine(entry, DescriptionField(line));
      ++report.linesKept;
    }
  }
  return true;
}

std::string UploaderText(Platform& platform, const WorkDir& workDir,
                         const UploadRecord& record, const JobInfo& job) {
  if (std::optional<std::string> text =
          ReadSentRecord(platform, workDir, record.uploaderRecordNo)) {
    return *text;
  }
  std::string name = job.uploaderName;
  RemoveTrailingLineEnd(name);
  return Line("Uploaded by: %s", name.c_str());
}

// Cuts `listing` back to `length`, and gives it back the Ctrl-Z that was
// cut for the entry. Returns false when the cut failed.
bool CutBack(File& listing, int64_t length, bool ctrlZCut) {
  if (length < 0 || !listing.Truncate(length)) return false;
  if (ctrlZCut) listing.Write(&kCtrlZ, 1);
  return true;
}

}  // namespace

// The texts may hold NUL bytes (the date field has zero bytes after a short
// date); "%s" shows each up to its first one.

void AppendMainLine(std::string& out, const UploadRecord& record,
                    std::string_view text) {
  std::string size = Line("%d", record.size);
  constexpr int kName = kNameColumns;
  constexpr int kSize = kSizeColumns;
  out += Line("%-*.*s %*.*s  %8.8s  %-45.45s\n", kName, kName,
              record.fileName.c_str(), kSize, kSize, size.c_str(),
              record.dateField.c_str(), std::string(text).c_str());
}

std::optional<MainLineFields> ReadMainLine(std::string_view line) {
  if (line.size() < kNameColumns + 1 + kSizeColumns || line[0] == ' ') {
    return std::nullopt;
  }
  auto trimmed = [](std::string_view field) {
    size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string();
    size_t last = field.find_last_not_of(' ');
    return std::string(field.substr(first, last - first + 1));
  };
  return MainLineFields{trimmed(line.substr(0, kNameColumns)),
                        trimmed(line.substr(kNameColumns + 1, kSizeColumns))};
}

void AppendIndentedLine(std::string& out, std::string_view text) {
  out += Line("%33.33s%-45.45s\n", "", std::string(text).c_str());
}

void AppendNodeStamp(std::string& out, int32_t node, LocalDateTime time,
                     std::string_view dateField) {
  std::string clock =
      Line("%02d:%02d:%02d", time.hour, time.minute, time.second);
  out += Line("%33.33s<--> Node: %3.3d At: %-8.8s On: %-8.8s <-->\n", "", node,
              clock.c_str(), std::string(dateField).c_str());
}

bool AppendListingEntry(Platform& platform, const WorkDir& workDir,
                        const UploadRecord& record, const JobInfo& job,
                        bool typeKnown, const CheckerConfig& config,
                        ListingPlace* place, EntryReport* report) {
  EntryReport unused;
  if (!report) report = &unused;
  *report = EntryReport();
  std::unique_ptr<File> listing =
      platform.OpenFile(record.listingPath, OpenMode::kAppend);
  if (!listing) {
    report->failure = "cannot be opened: " + platform.LastErrorText();
    return false;
  }

  // A listing that ends with Ctrl-Z would hide the entry from readers that
  // stop there: the entry takes that Ctrl-Z's place, unless another writer
  // has added to the file meanwhile.
  int64_t length = listing->Length();
  char last = 0;
  bool ctrlZCut = length > 0 && listing->ReadAt(length - 1, &last, 1) == 1 &&
                  last == kCtrlZ && listing->Length() == length &&
                  listing->Truncate(length - 1);
  if (ctrlZCut) --length;

  std::string entry;
  entry.reserve(16 * kLineBufferSize);
  bool described = false;
  if (OpenNodeFile(platform, workDir, job.node, kCorruptMarkerName)) {
    AppendMainLine(entry, record, config.corruptText);
    described = true;
    report->source = EntryReport::Source::kCorrupt;
  } else if (std::unique_ptr<File> description = OpenNodeFile(
                 platform, workDir, job.node, kDescriptionFileName)) {
    described = WriteDescription(*description, record, config, entry, *report);
    if (described) report->source = EntryReport::Source::kRead;
    description->Close();
  }
  if (!described) {
    AppendMainLine(entry, record, typeKnown ? config.noDescriptionText
                                            : config.unknownTypeText);
  }
  if (config.writeNodeStamp) {
    AppendNodeStamp(entry, job.node, platform.LocalTime(), record.dateField);
  }
  if (config.writeCustomLine) AppendIndentedLine(entry, config.customText);
  if (config.writeUploaderLine) {
    AppendIndentedLine(entry, UploaderText(platform, workDir, record, job));
  }

  TextWriter out(*listing);
  out.Write(entry);
  int64_t size = static_cast<int64_t>(out.size());
  if (!out.Flush()) {
    // Take back what part of the entry did reach the file, and give the
    // listing back the Ctrl-Z it ended with.
    CutBack(*listing, length, ctrlZCut);
    listing->Close();
    report->failure = "could not take the whole entry";
    return false;
  }
  const ListingPlace written{length, length < 0 ? -1 : length + size, ctrlZCut};
  if (!listing->Close()) {
    // The run ends on this failure with the upload unmoved: an entry left
    // in the listing would be written again by the next run.
    bool taken = TakeBackListingEntry(platform, record.listingPath, written);
    report->failure = std::string("could not be closed after the entry; ") +
                      (taken ? "the entry taken back"
                             : "the entry left in place: the listing has changed since");
    return false;
  }
  if (place) *place = written;
  return true;
}

std::vector<std::string> ReadEntryNames(File& file) {
  constexpr size_t kNameField = 12;
  constexpr size_t kPartSize = 256;  // a longer line is read in parts
  std::vector<std::string> names;
  TextReader reader(file);
  std::string part;
  bool lineStart = true;
  while (reader.ReadLine(kPartSize, part)) {
    if (lineStart && part[0] != ' ' && part[0] != '\t' && part[0] != '\n' &&
        part[0] != '\r') {
      std::string name = part.substr(0, std::min(kNameField, part.size()));
      size_t end = name.find_last_not_of(" \t\r\n");
      names.push_back(name.substr(0, end + 1));
    }
    lineStart = part.back() == '\n';
  }
  return names;
}

bool TakeBackListingEntry(Platform& platform, const std::string& listingPath,
                          const ListingPlace& place) {
  // A listing that is gone is not made anew.
  if (place.end < 0 || !platform.StatFile(listingPath)) return false;
  std::unique_ptr<File> listing =
      platform.OpenFile(listingPath, OpenMode::kAppend);
  if (!listing || listing->Length() != place.end) return false;
  bool taken = CutBack(*listing, place.start, place.ctrlZCut);
  return listing->Close() && taken;
}

}  // namespace kestron
