// Hostile and broken inputs on the real checker, one case each: garbage in
// every handshake file, a huge description line, a pipe, directory or link
// where a file should be, paths that lead nowhere. Nothing may block, no
// upload may be lost, and each case ends with the status it must.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>

#include "support/checker_process.h"
#include "support/test_board.h"

namespace kestron {
namespace {

std::string Garbage(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() % 256);
  bytes[size / 2] = '\0';
  return bytes;
}

struct Case {
  const char* what;
  std::function<void(TestBoard&)> spoil;
  int status;
  // The job's upload is moved (and listed) at the end.
  bool moved;
};

void MakeFifo(TestBoard& board, const std::string& relative) {
  std::filesystem::remove_all(board.dir.path() + "/" + relative);
  ASSERT_EQ(mkfifo((board.dir.path() + "/" + relative).c_str(), 0600), 0);
}

void MakeDirectory(TestBoard& board, const std::string& relative) {
  std::filesystem::remove_all(board.dir.path() + "/" + relative);
  board.dir.MakeDir(relative);
}

// Makes `relative` a link to `target` that belongs to another user, as one
// who may write to a shared directory makes it (only root can give a link
// away).
void ForeignLink(TestBoard& board, const std::string& target,
                 const std::string& relative) {
  std::string link = board.dir.path() + "/" + relative;
  std::filesystem::remove(link);
  std::filesystem::create_symlink(board.dir.path() + "/" + target, link);
  ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
}

// The ZIP batch leaves `what` as FILE_ID.DIZ: a link, a pipe or a folder.
void BatchLeaves(TestBoard& board, const std::string& command) {
  board.dir.Write("work/ZIP.bat", command + "\n");
}

TEST(HostileInput, NothingBlocksAndNothingIsLost) {
  const Case cases[] = {
      {"garbage configuration",
       [](TestBoard& b) { b.dir.Write("work/kestron.cfg", Garbage(3000, 1)); },
       0, false},
      {"garbage job control file",
       [](TestBoard& b) { b.dir.Write("work/INFO.1", Garbage(500, 2)); }, 0, false},
      {"garbage upload record",
       [](TestBoard& b) { b.dir.Write("work/FILE1.1", Garbage(700, 3)); }, 0, false},
      {"garbage uploader file",
       [](TestBoard& b) { b.dir.Write("work/SENT.DAT", Garbage(4000, 4)); }, 0, true},
      {"garbage description",
       [](TestBoard& b) {
         BatchLeaves(b, "head -c 20000 /dev/urandom > \"${2}FILE_ID.DIZ\"");
       },
       0, true},
      {"10 MB description line",
       [](TestBoard& b) {
         BatchLeaves(b, "head -c 10000000 /dev/zero | tr '\\0' 'd' > \"${2}FILE_ID.DIZ\"");
       },
       0, true},
      {"configuration is a pipe",
       [](TestBoard& b) { MakeFifo(b, "work/kestron.cfg"); }, 1, false},
      {"configuration is a directory",
       [](TestBoard& b) { MakeDirectory(b, "work/kestron.cfg"); }, 1, false},
      {"job control file is a pipe",
       [](TestBoard& b) { MakeFifo(b, "work/INFO.1"); }, 0, false},
      {"job control file is a directory",
       [](TestBoard& b) { MakeDirectory(b, "work/INFO.1"); }, 0, false},
      {"upload record is a pipe",
       [](TestBoard& b) { MakeFifo(b, "work/FILE1.1"); }, 0, false},
      {"uploader file is a pipe",
       [](TestBoard& b) { MakeFifo(b, "work/SENT.DAT"); }, 0, true},
      {"uploader file is a link to a pipe",
       [](TestBoard& b) {
         MakeFifo(b, "pipe");
         std::filesystem::remove(b.dir.path() + "/work/SENT.DAT");
         std::filesystem::create_symlink(b.dir.path() + "/pipe",
                                         b.dir.path() + "/work/SENT.DAT");
       },
       0, true},
      {"description is a link to a private file",
       [](TestBoard& b) {
         b.dir.Write("private", "secret\r\n");
         BatchLeaves(b, "ln -s '" + b.dir.path() + "/private' \"${2}FILE_ID.DIZ\"");
       },
       0, true},
      {"description is a pipe",
       [](TestBoard& b) { BatchLeaves(b, "mkfifo \"${2}FILE_ID.DIZ\""); }, 0, true},
      {"description is a directory",
       [](TestBoard& b) { BatchLeaves(b, "mkdir \"${2}FILE_ID.DIZ\""); }, 0, true},
      {"wait marker is a directory",
       [](TestBoard& b) { MakeDirectory(b, "work/wait.dat"); }, 0, true},
      {"wait marker is a pipe",
       [](TestBoard& b) { MakeFifo(b, "work/wait.dat"); }, 0, true},
      {"destination directory does not exist",
       [](TestBoard& b) {
         std::string r = b.Record(1, "N1U1.ZIP");
         r.replace(r.find("/area/N1U1"), 6, "/none/");
         b.dir.Write("work/FILE1.1", r);
       },
       0, false},
      {"destination directory cannot be written",
       [](TestBoard& b) {
         std::string r = b.Record(1, "N1U1.ZIP");
         r.replace(r.find(b.dir.path() + "/area/N1U1"),
                   b.dir.path().size() + 6, "/proc/kestron/");
         b.dir.Write("work/FILE1.1", r);
       },
       0, false},
      {"record paths with . and .. components",
       [](TestBoard& b) {
         std::string r = b.Record(1, "N1U1.ZIP");
         r.replace(r.find("/up/"), 4, "/up\\..\\up/");
         r.replace(r.find("/area/N1U1"), 6, "/area/./");
         r.replace(r.find("/area/DIR1"), 6, "/up/../area/");
         b.dir.Write("work/FILE1.1", r);
       },
       0, false},
      {"listing directory does not exist",
       [](TestBoard& b) {
         std::string r = b.Record(1, "N1U1.ZIP");
         r.replace(r.find("/area/DIR1"), 6, "/none/");
         b.dir.Write("work/FILE1.1", r);
       },
       3, false},
      {"listing is /dev/full",
       [](TestBoard& b) {
         std::string r = b.Record(1, "N1U1.ZIP");
         r.replace(r.find(b.dir.path() + "/area/DIR1"),
                   b.dir.path().size() + 10, "/dev/full");
         b.dir.Write("work/FILE1.1", r);
       },
       3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestBoard board(1, 1);
    std::string name = board.AddUpload(1, 1);
    board.AddJob(1, 1, 1);
    c.spoil(board);
    int status = WaitChecker(StartChecker({board.work()}, board.dir.path() + "/errors"),
                             30000);
    EXPECT_EQ(status, c.status) << "-1: it blocked";
    bool moved = board.dir.Exists("area/" + name);
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(board.dir.Read(moved ? "area/" + name : "up/" + name),
              TestBoard::Content(name))
        << "the upload is lost or cut";
    if (c.moved) {
      std::string listing = board.Listing(1);
      EXPECT_EQ(CountEntries(listing, name), 1);
      EXPECT_EQ(listing.find("secret"), std::string::npos);
    }
    if (c.status == 3) {
      EXPECT_TRUE(board.dir.Exists("work/INFO.1"));
      EXPECT_TRUE(board.dir.Exists("work/FILE1.1"));
      EXPECT_FALSE(board.dir.Exists("work/wait.dat"));
    }
  }
}

// Runs the checker on a board of one node with one upload `name` and its
// job, and a private file beside them ("secret" and a line end, mode 600),
// once `spoil` has made it hostile. Returns the checker's status.
int RunSpoiled(TestBoard& board, const std::function<void(TestBoard&)>& spoil,
               std::string& name) {
  board.dir.Write("private", "secret\r\n");
  EXPECT_EQ(chmod((board.dir.path() + "/private").c_str(), 0600), 0);
  name = board.AddUpload(1, 1);
  board.AddJob(1, 1, 1);
  spoil(board);
  return WaitChecker(StartChecker({board.work()}, board.dir.path() + "/errors"), 30000);
}

// The entry goes only into a regular file the sysop meant: a link as the
// listing is followed only when it is the checker's own user's or root's,
// as Linux's protected symlinks are in a shared directory; any other link,
// a link that leads to one, or a pipe (which would swallow the entry) is a
// listing that cannot be written. Nothing is written through it, and the
// job stays for the next run.
TEST(HostileInput, AListingIsWrittenOnlyWhenItIsARegularFileTheSysopMeant) {
  struct Case {
    const char* what;
    std::function<void(TestBoard&)> spoil;
    bool needsRoot;  // to make a link of another user
    int status;
  } cases[] = {
      {"a pipe", [](TestBoard& b) { MakeFifo(b, "area/DIR1"); }, false, 3},
      {"another user's link to a private file",
       [](TestBoard& b) { ForeignLink(b, "private", "area/DIR1"); }, true, 3},
      {"the checker's own link to another user's link",
       [](TestBoard& b) {
         ForeignLink(b, "private", "other-link");
         std::filesystem::create_symlink("../other-link", b.dir.path() + "/area/DIR1");
       },
       true, 3},
      {"the checker's own link to a file: followed",
       [](TestBoard& b) {
         std::filesystem::create_symlink("../private", b.dir.path() + "/area/DIR1");
       },
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) continue;
    TestBoard board(1, 1);
    std::string name;
    int status = RunSpoiled(board, c.spoil, name);
    EXPECT_EQ(status, c.status) << "-1: it blocked";
    std::string priv = board.dir.Read("private");
    if (c.status == 0) {
      EXPECT_EQ(priv.substr(0, 8), "secret\r\n");
      EXPECT_EQ(CountEntries(priv.substr(8), name), 1);
      EXPECT_TRUE(board.dir.Exists("area/" + name));
    } else {
      EXPECT_EQ(priv, "secret\r\n") << "written through a link";
      EXPECT_EQ(board.dir.Read("up/" + name), TestBoard::Content(name));
      EXPECT_TRUE(board.dir.Exists("work/INFO.1"));
      EXPECT_TRUE(board.dir.Exists("work/FILE1.1"));
    }
  }
}

// Only the plain file that was checked is listed and moved: an upload that
// is a link or a pipe when its record is read, or that another file takes
// the place of during its check (a batch here, so that the swap comes
// after the scan every time), is held as it is then, a link as the link
// itself, and nothing is listed or moved into the area.
TEST(HostileInput, WhatIsMovedIsWhatWasChecked) {
  const std::string describe =
      "printf 'Description of %s\\r\\n' \"${1##*/}\" > \"${2}FILE_ID.DIZ\"\n";
  struct Case {
    const char* what;
    std::function<void(TestBoard&)> spoil;
    std::string reason;  // the hold record's reason line
    bool heldIsLink;
    std::string heldContent;  // what the held file (or its target) holds
  } cases[] = {
      {"upload is a link to a private file",
       [](TestBoard& b) {
         std::filesystem::remove(b.dir.path() + "/up/N1U1.ZIP");
         std::filesystem::create_symlink(b.dir.path() + "/private",
                                         b.dir.path() + "/up/N1U1.ZIP");
       },
       "not a regular file", true, "secret\r\n"},
      {"upload is a pipe", [](TestBoard& b) { MakeFifo(b, "up/N1U1.ZIP"); },
       "not a regular file", false, ""},
      {"another file renamed over the upload after its scan",
       [&](TestBoard& b) {
         b.dir.Write("other", "infected");
         b.dir.Write("work/ZIP.bat", describe + "echo 'scan: clean'\nmv '" +
                                         b.dir.path() + "/other' \"$1\"\n");
       },
       "changed during its check", false, "infected"},
      {"upload made a link to a private file during its check",
       [&](TestBoard& b) {
         b.dir.Write("work/ZIP.bat", describe + "rm \"$1\"\nln -s '" +
                                         b.dir.path() + "/private' \"$1\"\n");
       },
       "changed during its check", true, "secret\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestBoard board(1, 1);
    std::string name;
    int status = RunSpoiled(board, c.spoil, name);
    EXPECT_EQ(status, 0) << "-1: it blocked";
    EXPECT_FALSE(std::filesystem::symlink_status(board.dir.path() + "/area/" + name)
                     .type() != std::filesystem::file_type::not_found)
        << "moved into the area";
    EXPECT_FALSE(board.dir.Exists("area/DIR1") &&
                 CountEntries(board.Listing(1), name) > 0)
        << "listed";
    const std::string held = board.dir.path() + "/work/held/" + name;
    EXPECT_EQ(std::filesystem::is_symlink(held), c.heldIsLink);
    if (!c.heldContent.empty()) {
      EXPECT_EQ(board.dir.Read("work/held/" + name), c.heldContent);
    }
    EXPECT_EQ(board.dir.Read("private"), "secret\r\n") << "the private file moved";
    std::string record = board.dir.Read("work/held/" + name + " record.txt");
    EXPECT_NE(record.find("\r\nreason: " + c.reason + "\r\n"), std::string::npos)
        << record;
    EXPECT_FALSE(board.dir.Exists("work/INFO.1")) << "the job is done";
  }
}

}  // namespace
}  // namespace kestron
