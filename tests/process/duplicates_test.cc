// Duplicate uploads across the file base: each kind of match, what is no
// match, an area or listing that cannot be read, and how often the index
// reads the areas.
#include "process/duplicates.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_platform.h"
#include "platform/platform_wrapper.h"

namespace kestron {
namespace {

// Counts the directory reads that reach the memory platform.
class CountingPlatform : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  std::optional<std::vector<std::string>> ListDirectory(
      const std::string& name) override {
    ++lists;
    return PlatformWrapper::ListDirectory(name);
  }
  int lists = 0;
};

Settings DuplicateSettings(DuplicateNames names, bool content) {
  Settings settings;
  settings.duplicateAreas = {"C:\\FILES\\GAMES", "C:\\FILES\\UTILS"};
  settings.duplicateListings = {"C:\\OFFLINE\\DIR9"};
  settings.duplicateNames = names;
  settings.duplicateContent = content;
  return settings;
}

// An entry's main line, its name in 12 columns.
std::string EntryLine(const std::string& name) {
  std::string field = name.substr(0, 12);
  field.resize(12, ' ');
  return field + "     1234  01-02-99  A game\r\n";
}

TEST(DuplicatesTest, EachKindOfMatchHasItsVerdict) {
  using Names = DuplicateNames;
  struct Case {
    const char* what;
    Names names;
    bool content;
    std::string upload;  // its name in UP\, the bytes "the game"
    std::string reason;  // "" for no duplicate
  } cases[] = {
      {"the same name in another letter case", Names::kExact, false,
       "game.zip", "duplicate of C:\\FILES\\GAMES\\GAME.ZIP"},
      {"another extension, names exact", Names::kExact, false, "GAME.ARJ", ""},
      {"another extension, any extension counts", Names::kAnyExtension,
       false, "Game.arj", "duplicate of C:\\FILES\\GAMES\\GAME.ZIP"},
      {"a name in the upload's own destination directory",
       Names::kAnyExtension, false, "NEWS.LZH",
       "duplicate of C:\\FILES\\NEW\\NEWS.TXT"},
      {"a renamed copy, content compared", Names::kExact, true, "RENAMED.ZIP",
       "duplicate of C:\\FILES\\UTILS\\COPY.ZIP (the same bytes)"},
      {"a renamed copy, content not compared", Names::kExact, false,
       "RENAMED.ZIP", ""},
      {"a name only in a listing", Names::kExact, false, "offline.zip",
       "duplicate of the entry OFFLINE.ZIP in C:\\OFFLINE\\DIR9"},
      {"a long name as its entry shows it", Names::kExact, false,
       "LONGNAMEGAME.TAR", "duplicate of the entry LONGNAMEGAME in C:\\OFFLINE\\DIR9"},
      {"names off", Names::kOff, false, "GAME.ZIP", ""},
      {"a directory of the name is no file", Names::kExact, false, "SUBDIR",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform memory;
    memory.Put("C:\\FILES\\GAMES\\GAME.ZIP", "another game");
    memory.Put("C:\\FILES\\GAMES\\SAME.SIZ", "the gamX");  // same size
    memory.PutDirectory("C:\\FILES\\GAMES\\SUBDIR");
    memory.Put("C:\\FILES\\UTILS\\COPY.ZIP", "the game");
    memory.Put("C:\\FILES\\NEW\\NEWS.TXT", "news");
    memory.Put("C:\\OFFLINE\\DIR9",
               "A header line?\r\n" + EntryLine("OFFLINE.ZIP") +
                   std::string(33, ' ') + "GAME.ARJ in a description\r\n" +
                   EntryLine("LONGNAMEGAME"));
    memory.Put("C:\\UP\\" + c.upload, "the game");
    Settings settings = DuplicateSettings(c.names, c.content);
    DuplicateIndex index(memory, settings);
    DuplicateVerdict verdict = index.Check(
        {"C:\\UP\\" + c.upload, c.upload, "C:\\FILES\\NEW\\" + c.upload});
    EXPECT_EQ(verdict.reason.value_or(""), c.reason);
    EXPECT_TRUE(verdict.problems.empty());
  }
}

// The same size with other bytes is no duplicate; nor is the upload's
// own destination, which the fate tells apart, nor the upload itself where
// it lies in an area, its path in any letter case.
TEST(DuplicatesTest, OnlyTheSameBytesOrAnotherFileMatch) {
  MemoryPlatform memory;
  memory.Put("C:\\FILES\\GAMES\\SAME.SIZ", "the gamX");
  memory.Put("C:\\FILES\\NEW\\UP.ZIP", "the game");
  memory.Put("C:\\UP\\UP.ZIP", "the game");
  memory.Put("C:\\FILES\\UTILS\\UP2.ZIP", "its own bytes");
  Settings settings = DuplicateSettings(DuplicateNames::kExact, true);
  DuplicateIndex index(memory, settings);
  EXPECT_FALSE(
      index.Check({"C:\\UP\\UP.ZIP", "UP.ZIP", "C:\\FILES\\NEW\\UP.ZIP"}).reason);
  EXPECT_FALSE(index.Check({"c:\\files\\utils\\up2.zip", "UP2.ZIP",
                            "C:\\FILES\\NEW\\UP2.ZIP"})
                   .reason);
}

// An area or listing that cannot be read holds nothing, and is told of
// once while it stays so.
TEST(DuplicatesTest, AnAreaOrListingThatCannotBeReadIsToldOfAndHoldsNothing) {
  MemoryPlatform memory;
  memory.Put("C:\\UP\\GAME.ZIP", "the game");
  memory.Put("C:\\FILES\\UTILS\\OTHER.ZIP", "x");
  Settings settings = DuplicateSettings(DuplicateNames::kExact, true);
  DuplicateIndex index(memory, settings);
  const DuplicateQuery query{"C:\\UP\\GAME.ZIP", "GAME.ZIP",
                             "C:\\FILES\\NEW\\GAME.ZIP"};
  DuplicateVerdict first = index.Check(query);
  EXPECT_FALSE(first.reason);
  EXPECT_EQ(first.problems,
            (std::vector<std::string>{
                "duplicates not looked for in C:\\FILES\\GAMES: it cannot be read",
                "duplicates not looked for in C:\\OFFLINE\\DIR9: it cannot be "
                "read"}));
  EXPECT_TRUE(index.Check(query).problems.empty()) << "told once";
  memory.Put("C:\\FILES\\GAMES\\GAME.ARJ", "y");
  EXPECT_TRUE(index.Check(query).problems.empty());
  memory.RemoveFile("C:\\FILES\\GAMES\\GAME.ARJ");
  EXPECT_TRUE(index.Check(query).problems.empty()) << "an empty area is read";
  // Once read, it is told of again when it cannot be read anew.
  ASSERT_TRUE(memory.RemoveDirectory("C:\\FILES\\GAMES"));
  EXPECT_EQ(index.Check(query).problems,
            std::vector<std::string>{
                "duplicates not looked for in C:\\FILES\\GAMES: it cannot be read"});
}

// A match in an area does not keep the areas and listings after it from
// being looked at: each that cannot be read is told of with the verdict.
TEST(DuplicatesTest, EveryAreaAndListingThatCannotBeReadIsToldOfAlsoAfterAMatch) {
  MemoryPlatform memory;
  memory.Put("C:\\UP\\GAME.ZIP", "the game");
  memory.Put("C:\\FILES\\UTILS\\GAME.ZIP", "x");
  Settings settings = DuplicateSettings(DuplicateNames::kExact, false);
  settings.duplicateAreas = {"C:\\FILES\\UTILS", "C:\\FILES\\GAMES",
                             "C:\\FILES\\MORE"};
  settings.duplicateListings = {"C:\\OFFLINE\\DIR9", "C:\\OFFLINE\\DIR8"};
  DuplicateIndex index(memory, settings);
  DuplicateVerdict verdict = index.Check(
      {"C:\\UP\\GAME.ZIP", "GAME.ZIP", "C:\\FILES\\NEW\\GAME.ZIP"});
  EXPECT_EQ(verdict.reason.value_or(""), "duplicate of C:\\FILES\\UTILS\\GAME.ZIP");
  const std::vector<std::string> unreadable = {
      "C:\\FILES\\GAMES", "C:\\FILES\\MORE", "C:\\OFFLINE\\DIR9",
      "C:\\OFFLINE\\DIR8"};
  std::vector<std::string> told;
  for (const std::string& what : unreadable) {
    told.push_back("duplicates not looked for in " + what + ": it cannot be read");
  }
  EXPECT_EQ(verdict.problems, told);
}

// Each area is read once for many uploads while nothing changes, and again
// once a file is put in it, which is then seen.
TEST(DuplicatesTest, AnAreaIsReadOnceAndAgainOnlyWhenItChanged) {
  MemoryPlatform memory;
  CountingPlatform counting(memory);
  memory.Put("C:\\FILES\\GAMES\\GAME.ZIP", "a");
  memory.Put("C:\\FILES\\UTILS\\TOOL.ZIP", "b");
  memory.Put("C:\\OFFLINE\\DIR9", EntryLine("OFFLINE.ZIP"));
  for (int i = 0; i < 10; ++i) {
    memory.Put("C:\\UP\\NEW" + std::to_string(i) + ".ZIP", std::string(8, 'n'));
  }
  Settings settings = DuplicateSettings(DuplicateNames::kAnyExtension, true);
  DuplicateIndex index(counting, settings);
  auto check = [&](int i) {
    std::string name = "NEW" + std::to_string(i) + ".ZIP";
    return index.Check({"C:\\UP\\" + name, name, "C:\\FILES\\NEW\\" + name});
  };
  memory.PutDirectory("C:\\FILES\\NEW");
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(check(i).reason);
  EXPECT_EQ(counting.lists, 3) << "two areas and the destination's directory";
  memory.Put("C:\\FILES\\UTILS\\NEW9.ARJ", "c");
  EXPECT_EQ(check(9).reason.value_or(""),
            "duplicate of C:\\FILES\\UTILS\\NEW9.ARJ");
  // The memory platform's stamps change with any change anywhere: each
  // area is read again, the one after the match too.
  EXPECT_EQ(counting.lists, 6);
  // A listing is read again once it changed.
  memory.Put("C:\\OFFLINE\\DIR9", EntryLine("OFFLINE.ZIP") + EntryLine("NEW8.ZIP"));
  EXPECT_EQ(check(8).reason.value_or(""),
            "duplicate of the entry NEW8.ZIP in C:\\OFFLINE\\DIR9");
}

}  // namespace
}  // namespace kestron
