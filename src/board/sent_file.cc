/*
 * Works out where a fixed-size uploader record lies and reads its text from there, and pads a text
 * out to that same size. Both directions must agree on 47 bytes a record, or later records are
 * read from the wrong place.
 */
#include "board/sent_file.h"

#include "board/text_reader.h"

namespace kestron {

std::optional<std::string> ReadSentRecord(Platform& platform,
                                          const WorkDir& workDir,
                                          int32_t recordNo) {
  std::optional<std::string> path = UploaderFile(workDir);
  std::unique_ptr<File> file =
      path ? platform.OpenFile(*path, OpenMode::kRead) : nullptr;
  if (!file) return std::nullopt;
  // Record 1 starts at 0 and record 3 at 94; number 0 gives -47, which the test below turns away
  // before any read.
  int64_t offset = kUploaderRecordSize * recordNo - kUploaderRecordSize;
  std::string text;
  text.reserve(kUploaderReadSize);
  bool found = offset >= 0 &&
               TextReader(*file, offset).ReadLine(kUploaderReadSize, text);
  file->Close();
  if (!found) return std::nullopt;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string SentRecordText(std::string_view text) {
  std::string record(text);
  if (record.size() < kMaxUploaderText) {
    record.append(kMaxUploaderText - record.size(), ' ');
  }
  return record + "\r\n";
}

}  // namespace kestron
