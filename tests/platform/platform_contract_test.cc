// Every file call of platform.h as its contract describes it, on every
// platform: the in-memory one (also through a wrapper that hands every call
// on) here, the POSIX and Win32 ones from their own test files. Where the
// contract leaves a platform a choice, each outcome it allows is accepted.
#include "platform/platform_contract.h"

#include <algorithm>

#include "common/ascii.h"
#include "platform/memory/memory_platform.h"
#include "platform/platform_wrapper.h"

namespace kestron {

void PlatformContractTest::Put(const std::string& relative,
                               const std::string& content) {
  std::unique_ptr<File> file =
      platform().OpenFile(Name(relative), OpenMode::kWrite);
  ASSERT_TRUE(file) << relative;
  EXPECT_TRUE(file->Write(content.data(), content.size()));
  EXPECT_TRUE(file->Close());
}

std::optional<std::string> PlatformContractTest::Content(
    const std::string& relative) {
  std::unique_ptr<File> file = platform().OpenFile(Name(relative), OpenMode::kRead);
  if (!file) return std::nullopt;
  std::string content;
  char buffer[4096];
  for (int64_t n; (n = file->Read(buffer, sizeof buffer)) != 0;) {
    if (n < 0) return std::nullopt;
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

std::vector<std::string> PlatformContractTest::Listing(
    const std::string& relative) {
  std::vector<std::string> names =
      platform().ListDirectory(Name(relative)).value_or(
          std::vector<std::string>{"<cannot be read>"});
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

using Names = std::vector<std::string>;

// The bytes `file` reads at `offset`, at most `size` of them; "<fails>"
// when the read fails.
std::string ReadAt(File& file, int64_t offset, size_t size) {
  std::string buffer(size, '\0');
  int64_t n = file.ReadAt(offset, buffer.data(), size);
  return n < 0 ? "<fails>" : buffer.substr(0, static_cast<size_t>(n));
}

std::string Describe(const std::optional<FileStatus>& status) {
  if (!status) return "none";
  switch (status->kind) {
    case FileKind::kFile:
      return "file " + std::to_string(status->size);
    case FileKind::kDirectory:
      return "directory";
    case FileKind::kOther:
      return "other";
  }
  return "?";
}

TEST_P(PlatformContractTest, OpenNeedsAFileToReadAndADirectoryToCreateIn) {
  MakeDirectory("folder");
  struct Case {
    OpenMode mode;
    const char* name;
  } cases[] = {
      {OpenMode::kRead, "missing"},       {OpenMode::kReadRegular, "missing"},
      {OpenMode::kAppend, "nodir\\x"},    {OpenMode::kWrite, "nodir\\x"},
      // A directory is never opened.
      {OpenMode::kRead, "folder"},        {OpenMode::kReadRegular, "FOLDER"},
      {OpenMode::kAppend, "folder"},      {OpenMode::kWrite, "Folder"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(platform().OpenFile(Name(c.name), c.mode))
        << c.name << " in mode " << static_cast<int>(c.mode);
  }
  EXPECT_EQ(Listing(""), Names{"folder"}) << "nothing was made";
  EXPECT_EQ(Listing("folder"), Names{});
}

TEST_P(PlatformContractTest, AppendCreatesReadsAndWritesAtTheEndWhateverThePosition) {
  std::unique_ptr<File> file = platform().OpenFile(Name("LIST"), OpenMode::kAppend);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Write("one", 3));
  ASSERT_TRUE(file->Close());
  file = platform().OpenFile(Name("list"), OpenMode::kAppend);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Length(), 3);
  ASSERT_TRUE(file->Seek(0));
  char c = 0;
  EXPECT_EQ(file->Read(&c, 1), 1);
  EXPECT_EQ(c, 'o') << "a file opened to append can be read";
  ASSERT_TRUE(file->Seek(1));
  ASSERT_TRUE(file->Write("two", 3));
  EXPECT_EQ(file->Length(), 6);
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(Content("LIST"), "onetwo");
  EXPECT_EQ(Listing(""), Names{"LIST"}) << "under the spelling it has";
}

TEST_P(PlatformContractTest, WriteCreatesOrEmptiesAndWritesAtThePosition) {
  Put("New", "");
  EXPECT_EQ(Content("NEW"), "");
  Put("LIST", "older content");
  std::unique_ptr<File> file = platform().OpenFile(Name("list"), OpenMode::kWrite);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Length(), 0) << "emptied";
  ASSERT_TRUE(file->Write("abcdef", 6));
  ASSERT_TRUE(file->Seek(2));
  ASSERT_TRUE(file->Write("XY", 2));
  ASSERT_TRUE(file->Write("Z", 1)) << "after the bytes written before";
  char c = 0;
  EXPECT_EQ(file->Read(&c, 1), -1) << "a file opened to write is not read";
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(Content("LIST"), "abXYZf");
  EXPECT_EQ(Listing(""), (Names{"LIST", "New"}));
}

TEST_P(PlatformContractTest, FilesOpenedToReadCannotBeChanged) {
  Put("f", "abc");
  for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadRegular}) {
    std::unique_ptr<File> file = platform().OpenFile(Name("F"), mode);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->Write("x", 1));
    EXPECT_FALSE(file->Truncate(0));
    EXPECT_EQ(file->Length(), 3);
  }
  EXPECT_EQ(Content("f"), "abc");
}

TEST_P(PlatformContractTest, FilesOpenOnOneNameShareItsBytes) {
  Put("LIST", "one");
  std::unique_ptr<File> reader = platform().OpenFile(Name("List"), OpenMode::kRead);
  std::unique_ptr<File> a = platform().OpenFile(Name("list"), OpenMode::kAppend);
  std::unique_ptr<File> b = platform().OpenFile(Name("LIST"), OpenMode::kAppend);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b) << "a second writer is not locked out";
  ASSERT_TRUE(a->Write("two", 3));
  ASSERT_TRUE(b->Write("three", 5));
  EXPECT_EQ(ReadAt(*reader, 0, 32), "onetwothree");
  EXPECT_TRUE(a->Close());
  EXPECT_TRUE(b->Close());
  EXPECT_EQ(Content("LIST"), "onetwothree");
}

// A read that comes up short may end the file without another read; one
// that fills the buffer exactly must still look again.
TEST_P(PlatformContractTest, ReadsAFileWholeWhateverItsSizeToTheBuffer) {
  for (size_t size : {0, 1, 4095, 4096, 4097, 8192, 10000}) {
    std::string content(size, 'x');
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 26);
    Put("f", content);
    std::unique_ptr<File> file = platform().OpenFile(Name("f"), OpenMode::kRead);
    ASSERT_TRUE(file);
    std::string read;
    char buffer[4096];
    for (int64_t n; (n = file->Read(buffer, sizeof buffer)) > 0;) read.append(buffer, n);
    EXPECT_EQ(read, content) << size;
    ASSERT_TRUE(file->Seek(0)) << "a seek reads again";
    EXPECT_EQ(file->Read(buffer, 1), size ? 1 : 0);
  }
}

TEST_P(PlatformContractTest, SeekBeforeTheStartFailsAndBeyondTheEndReadsNothing) {
  Put("f", "abcdef");
  std::unique_ptr<File> file = platform().OpenFile(Name("f"), OpenMode::kRead);
  ASSERT_TRUE(file);
  char buffer[4];
  EXPECT_FALSE(file->Seek(-1));
  EXPECT_TRUE(file->Seek(100));
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 0);
  EXPECT_TRUE(file->Seek(2));
  ASSERT_EQ(file->Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "cd");
  ASSERT_EQ(file->Read(buffer, sizeof buffer), 2) << "on from there";
  EXPECT_EQ(std::string(buffer, 2), "ef");

  EXPECT_EQ(ReadAt(*file, 1, 3), "bcd");
  EXPECT_EQ(ReadAt(*file, 4, 10), "ef");
  EXPECT_EQ(ReadAt(*file, 100, 10), "");
  EXPECT_EQ(ReadAt(*file, -1, 10), "<fails>");
}

TEST_P(PlatformContractTest, TruncateCutsTheFileAndLengthFollows) {
  Put("LIST", "abcdef");
  std::unique_ptr<File> file = platform().OpenFile(Name("list"), OpenMode::kAppend);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Length(), 6);
  EXPECT_TRUE(file->Truncate(2));
  EXPECT_EQ(file->Length(), 2);
  EXPECT_FALSE(file->Truncate(-1));
  EXPECT_EQ(file->Length(), 2);
  ASSERT_TRUE(file->Write("Z", 1));
  EXPECT_EQ(file->Length(), 3);
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(Content("LIST"), "abZ");
}

TEST_P(PlatformContractTest, CloseMakesEveryLaterCallFail) {
  Put("f", "abc");
  for (OpenMode mode : {OpenMode::kRead, OpenMode::kAppend}) {
    std::unique_ptr<File> file = platform().OpenFile(Name("f"), mode);
    ASSERT_TRUE(file);
    char buffer[8];
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 3) << "read to its end first";
    ASSERT_TRUE(file->Close());
    SCOPED_TRACE(static_cast<int>(mode));
    EXPECT_EQ(file->Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(file->ReadAt(0, buffer, sizeof buffer), -1);
    EXPECT_FALSE(file->Seek(0));
    EXPECT_EQ(file->Length(), -1);
    EXPECT_FALSE(file->Write("x", 1));
    EXPECT_FALSE(file->Truncate(0));
    EXPECT_FALSE(file->Sync());
    EXPECT_FALSE(file->Close());
  }
  EXPECT_EQ(Content("f"), "abc");
}

// As the board's side writes a handshake file: under another name, synced,
// then renamed into place.
TEST_P(PlatformContractTest, AFileWrittenSyncedAndRenamedIntoPlaceIsWhole) {
  for (OpenMode mode : {OpenMode::kWrite, OpenMode::kAppend}) {
    std::unique_ptr<File> file = platform().OpenFile(Name("info.tmp"), mode);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write("SYSOP\r\n1\r\n2\r\n", 13));
    EXPECT_TRUE(file->Sync());
    EXPECT_TRUE(file->Close());
    ASSERT_TRUE(platform().RenameFile(Name("INFO.TMP"), Name("INFO.1")));
    EXPECT_EQ(Content("info.1"), "SYSOP\r\n1\r\n2\r\n");
    EXPECT_EQ(Listing(""), Names{"INFO.1"});
    EXPECT_TRUE(platform().RemoveFile(Name("INFO.1")));
  }
}

TEST_P(PlatformContractTest, RemoveFindsAnyCaseAndIgnoresMissingFiles) {
  MakeDirectory("folder");
  Put("INFO.1", "x");
  EXPECT_TRUE(platform().RemoveFile(Name("info.1")));
  EXPECT_EQ(Describe(platform().StatFile(Name("INFO.1"))), "none");
  EXPECT_FALSE(platform().RemoveFile(Name("info.1")));
  EXPECT_FALSE(platform().RemoveFile(Name("nodir\\info.1")));
  EXPECT_FALSE(platform().RemoveFile(Name("folder"))) << "a directory is no file";
  EXPECT_EQ(Listing(""), Names{"folder"});
}

TEST_P(PlatformContractTest, RemovingAnOpenFileLeavesItWholeForItsHolder) {
  Put("held", "abc");
  std::unique_ptr<File> file = platform().OpenFile(Name("HELD"), OpenMode::kAppend);
  ASSERT_TRUE(file);
  if (platform().RemoveFile(Name("held"))) {
    EXPECT_TRUE(file->Write("def", 3));
    EXPECT_EQ(ReadAt(*file, 0, 16), "abcdef");
    EXPECT_TRUE(file->Close());
    EXPECT_EQ(Describe(platform().StatFile(Name("held"))), "none")
        << "gone once its holder has closed it";
    EXPECT_EQ(Listing(""), Names{});
  } else {
    EXPECT_TRUE(file->Close());
    EXPECT_EQ(Content("held"), "abc") << "left as it was";
  }
}

// RenameFileNoting moves as RenameFile does; within one disk it copies
// nothing, and so tells nothing.
TEST_P(PlatformContractTest, RenameNeverReplacesAndKeepsTheSourceOnFailure) {
  for (bool noting : {false, true}) {
    SCOPED_TRACE(noting ? "RenameFileNoting" : "RenameFile");
    const std::string up = noting ? "up2" : "up";
    const std::string dest = noting ? "dest2" : "dest";
    int told = 0;
    auto move = [&](const std::string& from, const std::string& to) {
      if (!noting) return platform().RenameFile(Name(from), Name(to));
      return platform().RenameFileNoting(
          Name(from), Name(to),
          [&](const std::string&, const FileIdentity&) { ++told; });
    };
    MakeDirectory(up);
    MakeDirectory(dest);
    Put(up + "\\GAME.ZIP", "upload");
    Put(dest + "\\game.zip", "older");
    EXPECT_FALSE(move(up + "\\GAME.ZIP", dest + "\\GAME.ZIP"));
    EXPECT_EQ(Content(dest + "\\game.zip"), "older");
    EXPECT_FALSE(move(up + "\\GAME.ZIP", "nodir\\GAME.ZIP"));
    EXPECT_FALSE(move(up + "\\MISSING", dest + "\\MISSING"));
    EXPECT_EQ(Content(up + "\\GAME.ZIP"), "upload");
    EXPECT_EQ(Listing(dest), Names{"game.zip"});

    EXPECT_TRUE(move(AsciiUpperCopy(up) + "\\game.zip", AsciiUpperCopy(dest) + "\\NEW.ZIP"));
    EXPECT_EQ(Content(dest + "\\new.zip"), "upload");
    EXPECT_EQ(Listing(up), Names{});
    EXPECT_EQ(Listing(dest), (Names{"NEW.ZIP", "game.zip"}));
    EXPECT_EQ(told, 0);
  }
}

// A copy is a new file with the whole of the source's bytes, which stays as
// it was; nothing there already (in any letter case) is ever replaced, and
// each failure tells the system's reason and leaves no file behind.
TEST_P(PlatformContractTest, CopyMakesANewFileAndNeverReplacesOne) {
  MakeDirectory("up");
  MakeDirectory("node\\DIR");
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i % 251));
  Put("up\\GAME.ZIP", bytes);
  Put("node\\TAKEN", "older");
  EXPECT_TRUE(platform().CopyToNewFile(Name("UP\\game.zip"), Name("node\\UPLOAD.ZIP")));
  EXPECT_EQ(Content("node\\upload.zip"), bytes);
  EXPECT_EQ(Content("up\\GAME.ZIP"), bytes);
  Put("node\\UPLOAD.ZIP", "changed");
  EXPECT_EQ(Content("up\\GAME.ZIP"), bytes) << "the copy is a file of its own";

  struct Case {
    const char* what;
    std::string from;
    std::string to;
  } cases[] = {
      {"onto a file", "up\\GAME.ZIP", "node\\TAKEN"},
      {"onto a file in another letter case", "up\\GAME.ZIP", "node\\upload.zip"},
      {"onto a directory", "up\\GAME.ZIP", "node\\dir"},
      {"into no directory", "up\\GAME.ZIP", "nodir\\NEW"},
      {"of a missing file", "up\\MISSING", "node\\NEW"},
      {"of a directory", "up", "node\\NEW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(platform().CopyToNewFile(Name(c.from), Name(c.to)));
    std::string reason = platform().LastErrorText();
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos);
  }
  EXPECT_EQ(Content("node\\TAKEN"), "older");
  EXPECT_EQ(Content("node\\UPLOAD.ZIP"), "changed");
  EXPECT_EQ(Listing("node"), (Names{"DIR", "TAKEN", "UPLOAD.ZIP"}));
  EXPECT_EQ(Listing("node\\DIR"), Names{});
  EXPECT_EQ(Listing("up"), Names{"GAME.ZIP"});
}

// The reason is the system's, in its own words: what is checked is that
// each failure tells one, on one line, and that a missing file and a taken
// destination tell different ones.
TEST_P(PlatformContractTest, AFailedOpenOrMoveTellsTheSystemsReason) {
  MakeDirectory("up");
  Put("up\\A.ZIP", "a");
  Put("up\\B.ZIP", "b");
  std::vector<std::string> reasons;
  auto told = [&](bool failed, const char* what) {
    EXPECT_TRUE(failed) << what;
    std::string reason = platform().LastErrorText();
    EXPECT_FALSE(reason.empty()) << what;
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << what;
    reasons.push_back(reason);
  };
  told(!platform().OpenFile(Name("MISSING"), OpenMode::kRead), "open missing");
  told(!platform().RenameFile(Name("up\\A.ZIP"), Name("up\\b.zip")),
       "move onto a file");
  told(!platform().OpenFile(Name("nodir\\X"), OpenMode::kAppend),
       "create without a directory");
  told(!platform().RenameFile(Name("up\\MISSING"), Name("up\\C.ZIP")),
       "move of a missing file");
  EXPECT_NE(reasons[0], reasons[1]);
}

// One asker holds a lock at a time, whatever the letter case it names the
// file in; the file is made when missing, and a lock that cannot be had
// for want of a directory is neither held nor busy.
TEST_P(PlatformContractTest, ALockIsHeldByOneAskerAtATime) {
  LockAttempt first = platform().LockFile(Name("kestron.lock"), LockWait::kAsk);
  ASSERT_TRUE(first.held);
  EXPECT_FALSE(first.busy);
  LockAttempt second = platform().LockFile(Name("KESTRON.LOCK"), LockWait::kAsk);
  EXPECT_FALSE(second.held);
  EXPECT_TRUE(second.busy);
  first.held.reset();
  LockAttempt third = platform().LockFile(Name("Kestron.Lock"), LockWait::kWait);
  EXPECT_TRUE(third.held);
  EXPECT_EQ(Listing(""), Names{"kestron.lock"});

  LockAttempt none = platform().LockFile(Name("nodir\\kestron.lock"), LockWait::kAsk);
  EXPECT_FALSE(none.held);
  EXPECT_FALSE(none.busy);
  EXPECT_FALSE(platform().LastErrorText().empty());
}

TEST_P(PlatformContractTest, StatTellsFilesWithTheirLengthFromDirectories) {
  MakeDirectory("Folder");
  Put("Folder\\Game.Zip", "12345");
  struct Case {
    std::string name;
    const char* status;
  } cases[] = {
      {Name("folder\\GAME.ZIP"), "file 5"},
      {Name("FOLDER"), "directory"},
      {Name("folder\\"), "directory"},
      {Root(), "directory"},
      {Name(""), "directory"},
      {Name("folder\\game.zip\\"), "none"},
      {Name("missing"), "none"},
      {Name("nodir\\game.zip"), "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(platform().StatFile(c.name)), c.status) << c.name;
  }
  std::unique_ptr<File> file =
      platform().OpenFile(Name("folder\\game.zip"), OpenMode::kAppend);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Write("678", 3));
  ASSERT_TRUE(file->Close());
  EXPECT_EQ(Describe(platform().StatFile(Name("Folder\\Game.Zip"))), "file 8");
}

TEST_P(PlatformContractTest, ListDirectoryGivesEveryEntryAsItWasSpelled) {
  MakeDirectory("Node");
  MakeDirectory("Node\\Sub");
  Put("Node\\FILE_ID.DIZ", "x");
  Put("node\\corrupt.dat", "");
  EXPECT_EQ(Listing("NODE"), (Names{"FILE_ID.DIZ", "Sub", "corrupt.dat"}));
  EXPECT_EQ(Listing("node\\"), (Names{"FILE_ID.DIZ", "Sub", "corrupt.dat"}));
  EXPECT_EQ(Listing("node\\sub"), Names{}) << "an empty directory";
  EXPECT_EQ(platform().ListDirectory(Root()), Names{"Node"});
  EXPECT_FALSE(platform().ListDirectory(Name("missing")));
  EXPECT_FALSE(platform().ListDirectory(Name("node\\file_id.diz")));
}

// A directory's stamp stays while nothing in it changes, and is another
// (or none, while the change is recent) once an entry is made, renamed or
// deleted; a name that is no directory has none. A platform that gives
// the settled scratch directory no stamp promises none for this disk.
TEST_P(PlatformContractTest, ADirectoryStampChangesWithItsEntries) {
  MakeDirectory("Area");
  Put("Area\\GAME.ZIP", "x");
  EXPECT_FALSE(platform().DirectoryStamp(Name("missing")));
  EXPECT_FALSE(platform().DirectoryStamp(Name("Area\\GAME.ZIP")));
  platform().Pause((kDirectorySettleSeconds + 1) * 1000);
  std::optional<FileIdentity> settled = platform().DirectoryStamp(Name("AREA"));
  if (!settled) {
    EXPECT_FALSE(platform().DirectoryStamp(Root()));
    return;
  }
  EXPECT_EQ(platform().DirectoryStamp(Name("area\\")), settled);
  Put("Area\\GAME.ARJ", "y");
  std::optional<FileIdentity> made = platform().DirectoryStamp(Name("Area"));
  EXPECT_NE(made, settled);
  ASSERT_TRUE(platform().RenameFile(Name("Area\\GAME.ARJ"), Name("Area\\G.ARJ")));
  EXPECT_NE(platform().DirectoryStamp(Name("Area")), settled);
  ASSERT_TRUE(platform().RemoveFile(Name("Area\\G.ARJ")));
  EXPECT_NE(platform().DirectoryStamp(Name("Area")), settled);
}

// A directory is made in one that exists, and one already there, in any
// letter case, counts as made; a file in the way or a missing parent
// fails with the system's reason.
TEST_P(PlatformContractTest, MakeDirectoryMakesOneLevelOrFindsItThere) {
  MakeDirectory("Work");
  Put("Work\\file", "x");
  struct Case {
    std::string name;
    bool made;
  } cases[] = {
      {Name("Work\\held"), true},
      {Name("Work\\HELD"), true},
      {Name("work\\Other\\"), true},
      {Name("Work"), true},
      {Name("Work\\file"), false},
      {Name("Work\\missing\\held"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform().MakeDirectory(c.name), c.made);
    if (!c.made) {
      EXPECT_FALSE(platform().LastErrorText().empty());
      continue;
    }
    std::optional<FileStatus> status = platform().StatFile(c.name);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, FileKind::kDirectory);
  }
  EXPECT_EQ(Listing("Work"), (Names{"Other", "file", "held"}));
  EXPECT_EQ(Describe(platform().StatFile(Name("Work\\file"))), "file 1");
}

// Exactly where it says so, a new file can be made.
TEST_P(PlatformContractTest, CanCreateInTellsWhereNewFilesCanBeMade) {
  MakeDirectory("Area");
  Put("Area\\file", "x");
  struct Case {
    std::string dir;
    bool can;
  } cases[] = {
      {Root(), true},
      {Name(""), true},
      {Name("AREA"), true},
      {Name("area\\"), true},
      {Name("missing"), false},
      {Name("area\\file"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform().CanCreateIn(c.dir), c.can) << c.dir;
    std::string name = c.dir + (c.dir.back() == '\\' ? "" : "\\") + "NEW.TMP";
    EXPECT_EQ(platform().OpenFile(name, OpenMode::kWrite) != nullptr, c.can)
        << name;
  }
}

// The identity of a file read under a name is still the name's while the
// file is there; a file made anew under the name at once, as a board hands
// a job over again (ext4 gives it the number of the one just deleted), has
// another, and so has every other file.
TEST_P(PlatformContractTest, IdentityTellsTheFileReadFromOneMadeAnewUnderItsName) {
  MakeDirectory("folder");
  Put("INFO.1", "SYSOP\r\n1\r\n1\r\n");
  Put("INFO.2", "SYSOP\r\n1\r\n1\r\n");
  std::unique_ptr<File> file = platform().OpenFile(Name("info.1"), OpenMode::kRead);
  ASSERT_TRUE(file);
  std::optional<FileIdentity> read = file->Identity();
  ASSERT_TRUE(read);
  char buffer[64];
  EXPECT_GT(file->Read(buffer, sizeof buffer), 0);
  EXPECT_EQ(file->Identity(), read) << "a read changes nothing";
  EXPECT_TRUE(file->Close());
  EXPECT_FALSE(file->Identity()) << "closed";
  EXPECT_EQ(platform().IdentifyFile(Name("Info.1")), read);
  EXPECT_NE(platform().IdentifyFile(Name("INFO.2")), read);
  for (const char* none : {"missing", "folder", "INFO.1\\"}) {
    EXPECT_FALSE(platform().IdentifyFile(Name(none))) << none;
  }
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(platform().RemoveFile(Name("INFO.1")));
    Put("INFO.1", "SYSOP\r\n1\r\n1\r\n");
    std::optional<FileIdentity> anew = platform().IdentifyFile(Name("INFO.1"));
    ASSERT_TRUE(anew);
    EXPECT_NE(anew, read) << "round " << round;
    read = anew;
  }
}

// A file that grew has another identity, whatever its time stamps tell
// (a write within the time's own step leaves them as they were).
// A name's own entry tells a regular file, with the identity its name and
// an open of it give, from a directory and from nothing.
TEST_P(PlatformContractTest, IdentityHoldsTheLengthAndStatEntryTellsIt) {
  MakeDirectory("folder");
  Put("GAME.ZIP", "12345");
  std::optional<FileIdentity> before = platform().IdentifyFile(Name("game.zip"));
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size, 5);
  std::optional<EntryStatus> entry = platform().StatEntry(Name("Game.Zip"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->kind, FileKind::kFile);
  EXPECT_EQ(entry->identity, before);
  std::unique_ptr<File> file = platform().OpenFile(Name("GAME.ZIP"), OpenMode::kAppend);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Identity(), before);
  ASSERT_TRUE(file->Write("6", 1));
  std::optional<FileIdentity> grown = file->Identity();
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->size, 6);
  EXPECT_TRUE(file->Close());
  for (const std::optional<FileIdentity>& after :
       {grown, platform().IdentifyFile(Name("GAME.ZIP")),
        std::optional<FileIdentity>(platform().StatEntry(Name("GAME.ZIP"))->identity)}) {
    EXPECT_NE(after, before);
  }
  EXPECT_EQ(platform().StatEntry(Name("FOLDER"))->kind, FileKind::kDirectory);
  EXPECT_FALSE(platform().StatEntry(Name("missing")));
  EXPECT_FALSE(platform().StatEntry(Name("GAME.ZIP\\")));
}

// A name without a "." or ".." component is accepted everywhere; one with
// such a component is answered alike whatever its separators (each
// platform's own test file says which answer its platform gives).
TEST_P(PlatformContractTest, AcceptsEveryPathWithoutADotComponent) {
  for (const std::string& name :
       {Name("up\\GAME.ZIP"), std::string("C:\\BBS\\UP\\GAME.ZIP"),
        std::string("C:GAME.ZIP"), std::string("up/GAME.ZIP"),
        std::string("relative\\GAME.ZIP"), Name("...\\GAME..ZIP"),
        Name(".hidden\\x."), Name("up\\\\GAME.ZIP")}) {
    EXPECT_TRUE(platform().AcceptsPath(name)) << name;
  }
  const bool dots = platform().AcceptsPath(Name("up\\..\\GAME.ZIP"));
  for (const std::string& name :
       {Name("up/../GAME.ZIP"), Name("up\\.\\GAME.ZIP"), Name("up/./GAME.ZIP"),
        Name("up\\.."), std::string("..\\GAME.ZIP"), std::string("."),
        std::string("C:..\\GAME.ZIP"), std::string("c:.")}) {
    EXPECT_EQ(platform().AcceptsPath(name), dots) << name;
  }
}

// A variable set is read back, and set again takes its new value.
TEST_P(PlatformContractTest, SetEnvironmentIsSeenByReadEnvironment) {
  const std::string name = "KESTRON_CONTRACT_VARIABLE";
  for (const std::string value : {"required", "a = b c", "off"}) {
    EXPECT_TRUE(platform().SetEnvironment(name, value));
    EXPECT_EQ(platform().ReadEnvironment(name), value);
  }
}

// A board name of nothing that is there, shown for the system, keeps its
// letter case and every other character: at most its backslashes become
// slashes, all of them (each platform's own test file says which its
// platform does, and what becomes of a name that is there).
TEST_P(PlatformContractTest, DisplayNameChangesNoMoreThanTheSeparators) {
  for (const std::string& name :
       {Name("held\\Evil.ZIP"), Name("1\\"), Name("missing\\up/Game.zip"),
        std::string("relative\\GAME.ZIP"), std::string("GAME.ZIP")}) {
    std::string slashed = name;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::string shown = platform().DisplayName(name);
    EXPECT_TRUE(shown == name || shown == slashed) << name << " -> " << shown;
  }
}

// The in-memory platform under an invented root.
class MemoryScratch : public Scratch {
 public:
  MemoryScratch() { memory_.PutDirectory(root()); }
  Platform& platform() override { return memory_; }
  std::string root() const override { return "C:\\WORK"; }
  void MakeDirectory(const std::string& relative) override {
    memory_.PutDirectory(root() + "\\" + relative);
  }

 protected:
  MemoryPlatform memory_;
};

// The same, every call handed on by a wrapper that changes none.
class WrappedMemoryScratch : public MemoryScratch {
 public:
  Platform& platform() override { return wrapper_; }

 private:
  PlatformWrapper wrapper_{memory_};
};

INSTANTIATE_TEST_SUITE_P(
    Memory, PlatformContractTest,
    ::testing::Values(ScratchOf<MemoryScratch>("MemoryPlatform"),
                      ScratchOf<WrappedMemoryScratch>("PlatformWrapper")));

TEST(MemoryPlatform, AcceptsDotComponentsAsPlainParts) {
  MemoryPlatform memory;
  EXPECT_TRUE(memory.AcceptsPath("C:\\WORK\\..\\GAME.ZIP"));
}

TEST(MemoryPlatform, ShowsNamesAsTheBoardWritesThem) {
  MemoryPlatform memory;
  EXPECT_EQ(memory.DisplayName("C:\\WORK\\held\\EVIL.ZIP"),
            "C:\\WORK\\held\\EVIL.ZIP");
}

}  // namespace
}  // namespace kestron
