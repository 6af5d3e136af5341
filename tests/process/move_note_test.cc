// The move note: written while a move to another disk copies, and at the
// next start the copy it names deleted only while that name still holds
// the very file noted.
#include "process/move_note.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_platform.h"
#include "platform/platform_wrapper.h"

namespace kestron {
namespace {

const WorkDir kWork = *WorkDir::FromParameter("C:\\WORK");
constexpr char kNote[] = "C:\\WORK\\kestron.move";
constexpr char kCopy[] = "C:\\AREA\\.kestron-move-a1B2c3";

// A move to another disk as the memory platform stands for it: the copy is
// made beside the destination and told, what the note then holds is kept,
// and the copy goes once the upload has moved.
class CopyingPlatform : public PlatformWrapper {
 public:
  explicit CopyingPlatform(MemoryPlatform& memory)
      : PlatformWrapper(memory), memory_(memory) {}

  bool RenameFileNoting(const std::string& from, const std::string& to,
                        const CopyNotice& notice) override {
    memory_.Put(kCopy, "");
    told = *memory_.IdentifyFile(kCopy);
    notice(kCopy, told);
    const std::string* note = memory_.Find(kNote);
    noteWhileCopying = note ? std::optional<std::string>(*note) : std::nullopt;
    memory_.RemoveFile(kCopy);
    return memory_.RenameFile(from, to);
  }

  FileIdentity told;
  std::optional<std::string> noteWhileCopying;

 private:
  MemoryPlatform& memory_;
};

class MoveNoteTest : public ::testing::Test {
 protected:
  MoveNoteTest() {
    for (const char* dir : {"C:\\WORK", "C:\\UP", "C:\\AREA"}) memory.PutDirectory(dir);
  }
  // The note of the copy `name` as it is now.
  std::string NoteOf(const std::string& name) {
    FileIdentity identity = *memory.IdentifyFile(name);
    return name + "\r\n" + std::to_string(identity.volume) + "\r\n" +
           std::to_string(identity.index) + "\r\n";
  }
  MemoryPlatform memory;
};

TEST_F(MoveNoteTest, TheCopyIsNotedWhileItIsMadeAndTheNoteGoesAfter) {
  CopyingPlatform copying(memory);
  memory.Put("C:\\UP\\GAME.ZIP", "zip");
  EXPECT_TRUE(MoveNoted(copying, kWork, "C:\\UP\\GAME.ZIP", "C:\\AREA\\GAME.ZIP"));
  EXPECT_EQ(copying.noteWhileCopying,
            std::string(kCopy) + "\r\n" + std::to_string(copying.told.volume) +
                "\r\n" + std::to_string(copying.told.index) + "\r\n");
  EXPECT_FALSE(memory.Find(kNote)) << "gone once the move ended";
  EXPECT_EQ(*memory.Find("C:\\AREA\\GAME.ZIP"), "zip");
  // A move that copies nothing writes no note.
  memory.Put("C:\\UP\\PIC.GIF", "gif");
  EXPECT_TRUE(MoveNoted(memory, kWork, "C:\\UP\\PIC.GIF", "C:\\AREA\\PIC.GIF"));
  EXPECT_FALSE(memory.Find(kNote));
}

TEST_F(MoveNoteTest, AtTheStartOnlyTheFileNotedIsDeleted) {
  enum class Then { kLeft, kMadeAnew, kGone, kNoteCut, kNoNote };
  struct Case {
    const char* what;
    Then then;
    bool deleted;
  } cases[] = {
      {"the copy a kill left", Then::kLeft, true},
      {"another file under its name since", Then::kMadeAnew, false},
      {"nothing under its name", Then::kGone, false},
      {"a note cut short", Then::kNoteCut, false},
      {"no note", Then::kNoNote, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memory.Put(kCopy, "part of an upload");
    std::string note = NoteOf(kCopy);
    if (c.then == Then::kMadeAnew) {
      memory.RemoveFile(kCopy);
      memory.Put(kCopy, "another board's copy");
    } else if (c.then == Then::kGone) {
      memory.RemoveFile(kCopy);
    } else if (c.then == Then::kNoteCut) {
      note = note.substr(0, note.rfind('\r', note.size() - 3));
    }
    if (c.then != Then::kNoNote) memory.Put(kNote, note);
    std::optional<std::string> removed = RemoveMoveLeftover(memory, kWork);
    EXPECT_EQ(removed, c.deleted ? std::optional<std::string>(kCopy) : std::nullopt);
    EXPECT_EQ(memory.Find(kCopy) != nullptr,
              !c.deleted && c.then != Then::kGone);
    EXPECT_FALSE(memory.Find(kNote));
    memory.RemoveFile(kCopy);
  }
}

}  // namespace
}  // namespace kestron
