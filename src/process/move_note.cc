#include "process/move_note.h"

#include <charconv>
#include <memory>

#include "board/text_reader.h"
#include "board/text_writer.h"

namespace kestron {

namespace {

// The longest name of a copy that a note holds: the system's own path,
// which a mapped drive letter can make longer than a board's name.
constexpr size_t kMaxNotedName = 4096;

// The note's three lines: the copy's name, its volume and its index.
std::string NoteText(const std::string& temporary, const FileIdentity& identity) {
  return temporary + "\n" + std::to_string(identity.volume) + "\n" +
         std::to_string(identity.index) + "\n";
}

// One line of the note without its line end; nothing at the end.
std::optional<std::string> NoteLine(TextReader& reader) {
  std::string line;
  if (!reader.ReadLine(kMaxNotedName + 2, line)) return std::nullopt;
  if (line.empty() || line.back() != '\n') return std::nullopt;
  line.pop_back();
  return line;
}

std::optional<uint64_t> NoteNumber(TextReader& reader) {
  std::optional<std::string> line = NoteLine(reader);
  uint64_t value = 0;
  if (!line || line->empty()) return std::nullopt;
  const char* end = line->data() + line->size();
  auto [at, error] = std::from_chars(line->data(), end, value);
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

struct Noted {
  std::string temporary;
  uint64_t volume = 0;
  uint64_t index = 0;
};

// The note's content, when it is whole.
std::optional<Noted> ReadNote(Platform& platform, const std::string& note) {
  std::unique_ptr<File> file = platform.OpenFile(note, OpenMode::kReadRegular);
  if (!file) return std::nullopt;
  TextReader reader(*file);
  std::optional<std::string> temporary = NoteLine(reader);
  std::optional<uint64_t> volume = NoteNumber(reader);
  std::optional<uint64_t> index = NoteNumber(reader);
  if (!temporary || temporary->empty() || !volume || !index) return std::nullopt;
  return Noted{*temporary, *volume, *index};
}

}  // namespace

bool MoveNoted(Platform& platform, const WorkDir& workDir,
               const std::string& from, const std::string& to) {
  std::optional<std::string> note = MoveNote(workDir);
  bool told = false;
  auto notice = [&](const std::string& temporary, const FileIdentity& identity) {
    told = true;
    std::unique_ptr<File> file =
        note ? platform.OpenFile(*note, OpenMode::kWrite) : nullptr;
    if (!file) return;
    TextWriter out(*file);
    out.Write(NoteText(temporary, identity));
    if (out.Flush()) file->Sync();
    file->Close();
  };
  bool moved = platform.RenameFileNoting(from, to, notice);
  if (told && note) platform.RemoveFile(*note);
  return moved;
}

std::optional<std::string> RemoveMoveLeftover(Platform& platform,
                                              const WorkDir& workDir) {
  std::optional<std::string> note = MoveNote(workDir);
  if (!note || !platform.StatFile(*note)) return std::nullopt;
  std::optional<Noted> noted = ReadNote(platform, *note);
  std::optional<std::string> removed;
  if (noted) {
    std::optional<FileIdentity> now = platform.IdentifyFile(noted->temporary);
    if (now && now->volume == noted->volume && now->index == noted->index &&
        platform.RemoveFile(noted->temporary)) {
      removed = noted->temporary;
    }
  }
  platform.RemoveFile(*note);
  return removed;
}

}  // namespace kestron
