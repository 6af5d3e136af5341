// kestron-extract on archives made here with libarchive's writer and the
// project's own: what it takes, what it refuses, that its bounds hold inside
// libarchive, and that it never writes anywhere but the node work directory
// nor starts another program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "support/archive_writer.h"
#include "support/checker_process.h"
#include "support/temp_dir.h"

namespace kestron {
namespace {

using Entry = ArchiveEntry;
using Names = std::vector<std::string>;

std::string Random(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A tar of `count` empty entries, gzipped twice: gigabytes of headers in a
// few kilobytes, and no data at all.
void WriteManyEmptyEntries(const std::string& file, int64_t count) {
  WriteArchive(file,
               {{"many.tar.gz", GzipOfRepeats("", TarHeader("EMPTY", 0), count,
                                              std::string(1024, '\0'))}},
               ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP);
}

// A tar of one sparse file whose map runs on for `extensions` blocks,
// gzipped twice: libarchive reads the whole map into memory, 21 regions a
// block, within the one call that reads the entry's header.
void WriteSparseMapBomb(const std::string& file, int64_t extensions) {
  WriteArchive(file,
               {{"map.tar.gz", GzipOfRepeats(GnuSparseHeader("MAP"), GnuSparseExtension(true),
                                             extensions,
                                             GnuSparseExtension(false) + std::string(1024, '\0'))}},
               ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP);
}

// Six million entries and two million map blocks: seconds of work for
// libarchive, past any limit the tests set.
constexpr int64_t kManyEntries = 6000000;
constexpr int64_t kMapBlocks = 2000000;

// Every limit but the one a case is about, out of the way.
const std::vector<std::string> kNoLimits = {
    "--max-size", "1000000000000000", "--max-ratio", "1000000000000000", "--max-entries",
    "1000000000000000", "--max-memory", "1000000000000000"};

std::vector<std::string> Plus(std::vector<std::string> options,
                              const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

class ExtractTest : public ::testing::Test {
 protected:
  ExtractTest() { dir.MakeDir("node"); }
  int Extract(const std::string& archive, std::vector<std::string> options = {},
              const std::vector<std::string>& environment = {}) {
    return WaitChecker(Start(archive, std::move(options), environment));
  }
  pid_t Start(const std::string& archive, std::vector<std::string> options = {},
              const std::vector<std::string>& environment = {}) {
    options.push_back(dir.path() + "/" + archive);
    options.push_back(dir.path() + "/node/");
    return StartChecker(options, dir.path() + "/errors", environment, KESTRON_EXTRACT_BINARY);
  }
  void ResetNode() {
    std::filesystem::remove_all(Path("node"));
    dir.MakeDir("node");
  }
  // Runs the extractor on `archive` afresh and checks its verdict: `text`
  // taken as file_id.diz (status 0), nothing written (status 2), or
  // corrupt.dat written and `text` in the one reason given (status 1).
  void ExpectVerdict(const std::string& archive, int status, const std::string& text,
                     const std::vector<std::string>& options = {}) {
    SCOPED_TRACE(archive);
    ResetNode();
    EXPECT_EQ(Extract(archive, options), status) << Errors();
    if (status == 1) {
      EXPECT_EQ(NodeFiles(), Names{"corrupt.dat"});
      EXPECT_NE(Errors().find(text), std::string::npos) << Errors();
    } else {
      EXPECT_EQ(Errors(), "");
      EXPECT_EQ(NodeFiles(), status == 0 ? Names{"file_id.diz"} : Names{});
      if (status == 0) {
        EXPECT_EQ(dir.Read("node/file_id.diz"), text);
      }
    }
  }
  std::string Errors() const { return dir.Read("errors"); }
  std::string Path(const std::string& relative) const {
    return dir.path() + "/" + relative;
  }
  // The names in the node work directory.
  std::vector<std::string> NodeFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path("node"))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir dir;
};

TEST_F(ExtractTest, TakesTheDescriptionWhateverItsCaseTopLevelFirst) {
  struct Case {
    std::vector<Entry> entries;
    std::string description;
  } cases[] = {
      {{{"README", "r"}, {"file_id.diz", "lower\r\n"}}, "lower\r\n"},
      {{{"FILE_ID.DIZ", "upper\r\n"}}, "upper\r\n"},
      {{{"File_Id.Diz", "mixed\r\n"}}, "mixed\r\n"},
      {{{"docs/FILE_ID.DIZ", "in a folder\r\n"}}, "in a folder\r\n"},
      {{{"docs/FILE_ID.DIZ", "folder\r\n"}, {"FILE_ID.DIZ", "top\r\n"}}, "top\r\n"},
      {{{"DESC.SDI", "sdi\r\n"}}, "sdi\r\n"},
      {{{"DESC.SDI", "sdi\r\n"}, {"x/file_id.diz", "diz\r\n"}}, "diz\r\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(Path("node"));
    dir.MakeDir("node");
    WriteArchive(Path("up.zip"), c.entries);
    EXPECT_EQ(Extract("up.zip"), 0) << Errors();
    EXPECT_EQ(dir.Read("node/file_id.diz"), c.description);
    EXPECT_EQ(NodeFiles(), Names{"file_id.diz"}) << "nothing else is written";
    EXPECT_EQ(Errors(), "") << "nothing printed on success";
  }
}

TEST_F(ExtractTest, ReadsTheFormatsOfLibarchive) {
  struct Format {
    const char* name;
    int format;
    int filter;
  } formats[] = {
      {"tar.gz", ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP},
      {"tar.xz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_XZ},
      {"7z", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE},
      {"cpio.bz2", ARCHIVE_FORMAT_CPIO_POSIX, ARCHIVE_FILTER_BZIP2},
  };
  for (const Format& f : formats) {
    std::string file = std::string("up.") + f.name;
    WriteArchive(Path(file), {{"a.txt", "a"}, {"FILE_ID.DIZ", f.name}}, f.format, f.filter);
    std::filesystem::remove(Path("node/file_id.diz"));
    EXPECT_EQ(Extract(file), 0) << f.name << ": " << Errors();
    EXPECT_EQ(dir.Read("node/file_id.diz"), f.name);
  }
}

TEST_F(ExtractTest, SoundArchiveWithoutDescriptionGivesTwo) {
  WriteArchive(Path("up.zip"), {{"README", "r"}, {"sub/", ""}});
  EXPECT_EQ(Extract("up.zip"), 2);
  EXPECT_EQ(NodeFiles(), Names{});
  EXPECT_EQ(Errors(), "");
}

TEST_F(ExtractTest, DamagedArchivesLeaveCorruptDat) {
  WriteArchive(Path("good.zip"), {{"FILE_ID.DIZ", "d\r\n"}, {"DATA", Random(100000)}});
  std::string good = dir.Read("good.zip");
  dir.Write("truncated.zip", good.substr(0, good.size() / 2));
  dir.Write("cut-end.zip", good.substr(0, good.size() - 10));
  std::string bad = good;
  size_t data = bad.find("DATA") + 4 + 50000 % (bad.size() / 2);
  bad[data] = static_cast<char>(bad[data] ^ 0x55);  // a bit error in the data
  dir.Write("checksum.zip", bad);
  dir.Write("junk.zip", Random(5000));
  for (const char* file : {"truncated.zip", "cut-end.zip", "checksum.zip", "junk.zip"}) {
    std::filesystem::remove_all(Path("node"));
    dir.MakeDir("node");
    EXPECT_EQ(Extract(file), 1) << file;
    EXPECT_EQ(NodeFiles(), Names{"corrupt.dat"}) << file;
    EXPECT_EQ(dir.Read("node/corrupt.dat"), "");
    std::string errors = Errors();
    EXPECT_NE(errors.find(file), std::string::npos) << "one line naming it";
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

TEST_F(ExtractTest, LinksAndStrangePathsNeverReachOutside) {
  dir.Write("private", "secret");
  WriteArchive(Path("link.zip"), {{"FILE_ID.DIZ", "", Path("private")}});
  EXPECT_EQ(Extract("link.zip"), 2) << "a link is no description";
  EXPECT_EQ(NodeFiles(), Names{});

  WriteArchive(Path("paths.zip"), {{"../FILE_ID.DIZ", "dotdot\r\n"},
                                   {Path("abs/FILE_ID.DIZ"), "absolute\r\n"}});
  EXPECT_EQ(Extract("paths.zip"), 0) << Errors();
  EXPECT_EQ(dir.Read("node/file_id.diz"), "dotdot\r\n");
  EXPECT_FALSE(dir.Exists("FILE_ID.DIZ"));
  EXPECT_FALSE(dir.Exists("abs"));
  EXPECT_EQ(NodeFiles(), Names{"file_id.diz"});

  // A link left in the node work directory is replaced, never followed.
  std::filesystem::remove(Path("node/file_id.diz"));
  std::filesystem::create_symlink(Path("private"), Path("node/file_id.diz"));
  WriteArchive(Path("up.zip"), {{"FILE_ID.DIZ", "new\r\n"}});
  EXPECT_EQ(Extract("up.zip"), 0);
  EXPECT_EQ(dir.Read("private"), "secret");
  EXPECT_FALSE(std::filesystem::is_symlink(Path("node/file_id.diz")));
  EXPECT_EQ(dir.Read("node/file_id.diz"), "new\r\n");
}

TEST_F(ExtractTest, DescriptionIsCutAtSixtyFourKilobytes) {
  WriteArchive(Path("up.zip"), {{"FILE_ID.DIZ", std::string(200000, 'd')}});
  EXPECT_EQ(Extract("up.zip"), 0);
  EXPECT_EQ(dir.Read("node/file_id.diz"), std::string(65536, 'd'));
}

TEST_F(ExtractTest, BombsAreStoppedByTheirLimits) {
  // Ten megabytes of zeros pack to a few kilobytes.
  WriteArchive(Path("bomb.zip"), {{"FILE_ID.DIZ", "d\r\n"}, {"ZEROS", std::string(10 << 20, '\0')}});
  EXPECT_EQ(Extract("bomb.zip", {"--max-size", "1000000"}), 1);
  EXPECT_NE(Errors().find("size limit"), std::string::npos);
  EXPECT_EQ(NodeFiles(), Names{"corrupt.dat"});
  std::filesystem::remove(Path("node/corrupt.dat"));
  EXPECT_EQ(Extract("bomb.zip", {"--max-ratio", "100"}), 1);
  EXPECT_NE(Errors().find("ratio limit"), std::string::npos);
  std::filesystem::remove(Path("node/corrupt.dat"));
  EXPECT_EQ(Extract("bomb.zip"), 0) << "within the default limits";
}

// Each limit holds exactly at its figure: an archive of that many entries,
// bytes, or times the upload is sound, one of one more is damaged. The
// uploads are padded with NUL to the same size, as a transfer pads them.
TEST_F(ExtractTest, EachLimitIsPassedOnlyOnePastIt) {
  constexpr int64_t kUpload = 1000;
  constexpr int64_t kRatio = 150;
  constexpr int64_t kBytes = kUpload * kRatio;  // the data of the one at the limits
  const std::string diz = "d\r\n";
  // An archive of the description, zeros up to `bytes` of data in all, and
  // `empty` empty files.
  auto write = [&](const std::string& name, int64_t bytes, int empty) {
    std::vector<Entry> entries = {
        {"FILE_ID.DIZ", diz},
        {"ZEROS", std::string(static_cast<size_t>(bytes) - diz.size(), '\0')}};
    for (int k = 0; k < empty; ++k) entries.push_back({"EMPTY" + std::to_string(k), ""});
    WriteArchive(Path(name), entries);
    std::string archive = dir.Read(name);
    ASSERT_LE(archive.size(), static_cast<size_t>(kUpload));
    dir.Write(name, archive + std::string(kUpload - archive.size(), '\0'));
  };
  write("at.zip", kBytes, 1);  // three entries
  write("bytes past.zip", kBytes + 1, 1);
  write("entries past.zip", kBytes, 2);
  const std::string ratio = std::to_string(kRatio), size = std::to_string(kBytes);
  struct Case {
    const char* archive;
    std::vector<std::string> limit;
    const char* reason;  // nullptr: sound
  } cases[] = {
      {"at.zip", {"--max-entries", "3"}, nullptr},
      {"entries past.zip", {"--max-entries", "3"}, "entry limit (3)"},
      {"at.zip", {"--max-size", size}, nullptr},
      {"bytes past.zip", {"--max-size", size}, "size limit"},
      {"at.zip", {"--max-ratio", ratio}, nullptr},
      {"bytes past.zip", {"--max-ratio", ratio}, "ratio limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit[0]);
    ExpectVerdict(c.archive, c.reason ? 1 : 0, c.reason ? c.reason : diz,
                  Plus(kNoLimits, c.limit));
  }
}

TEST_F(ExtractTest, UsageAndInputErrorsGiveThree) {
  WriteArchive(Path("up.zip"), {{"FILE_ID.DIZ", "d"}});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"only-one"}, {"a", "b", "c"},
        {"--max-size", "x", "a", "b"}, {"--bogus", "a", "b"}}) {
    EXPECT_EQ(WaitChecker(StartChecker(args, Path("errors"), {}, KESTRON_EXTRACT_BINARY)), 3);
    EXPECT_FALSE(Errors().empty());
  }
  EXPECT_EQ(Extract("missing.zip"), 3);
  EXPECT_EQ(WaitChecker(StartChecker({Path("up.zip"), Path("no/dir/")}, Path("errors"), {},
                                     KESTRON_EXTRACT_BINARY)),
            3);
}

TEST_F(ExtractTest, FoldersHoldNoDataToRead) {
  const std::vector<Entry> entries = {
      {"docs/", ""}, {"docs/README.TXT", "r"}, {"FILE_ID.DIZ", "folders\r\n"}};
  dir.Write("up.rar", Rar5Archive(entries));
  WriteArchive(Path("up.zip"), entries);
  WriteArchive(Path("up.7z"), entries, ARCHIVE_FORMAT_7ZIP);
  WriteArchive(Path("up.tgz"), entries, ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP);
  for (const char* file : {"up.rar", "up.zip", "up.7z", "up.tgz"}) {
    ExpectVerdict(file, 0, "folders\r\n");
  }
}

TEST_F(ExtractTest, NamesInAnyCharacterSetNeverDamageAnArchive) {
  const std::string shiftJis = "\x90\xe0\x96\xbe";  // "explanation" in Shift-JIS
  const std::vector<Entry> entries = {{shiftJis + ".TXT", "x"}, {"FILE_ID.DIZ", "d\r\n"}};
  // A ZIP whose headers say its names are UTF-8, and one is not: libarchive
  // warns, and reads on.
  WriteArchive(Path("utf8.zip"), entries);
  std::string utf8Zip = dir.Read("utf8.zip");
  for (const std::string header : {"PK\x03\x04", "PK\x01\x02"}) {
    const size_t flags = header == "PK\x03\x04" ? 7 : 9;  // the high byte of the flags
    for (size_t at = utf8Zip.find(header); at != std::string::npos;
         at = utf8Zip.find(header, at + 4)) {
      utf8Zip[at + flags] = static_cast<char>(utf8Zip[at + flags] | 0x08);
    }
  }
  struct Case {
    const char* file;
    std::string bytes;
  } cases[] = {
      {"sjis.lzh", LhaArchive(entries)},
      {"sjis-folder.lzh", LhaArchive({{shiftJis + "\\FILE_ID.DIZ", "d\r\n"}})},
      // A lead byte without its second byte: no Shift-JIS at all.
      {"broken.lzh", LhaArchive({{"\x81.TXT", "x"}, {"FILE_ID.DIZ", "d\r\n"}})},
      {"utf16.lzh",
       LhaArchive({{"\xe8\xaa\xac\xe6\x98\x8e.TXT", "x"}, {"FILE_ID.DIZ", "d\r\n"}},
                  LhaNames::kUtf16)},
      {"sjis.rar", RarArchive(entries)},
      {"sjis.rar5", Rar5Archive(entries)},
      {"utf8.zip", utf8Zip},
  };
  for (const Case& c : cases) {
    dir.Write(c.file, c.bytes);
    ExpectVerdict(c.file, 0, "d\r\n");
  }
}

TEST_F(ExtractTest, WholeArchivesStaySoundWithTransferPadding) {
  const std::vector<Entry> entries = {{"README.TXT", "r"}, {"FILE_ID.DIZ", "d\r\n"}};
  WriteArchive(Path("plain.zip"), entries);
  const std::string rar = RarArchive(entries);
  const std::map<std::string, std::string> archives = {
      {"zip", dir.Read("plain.zip")},
      {"rar", rar},
      {"rar5", Rar5Archive(entries)},
      {"lzh", LhaArchive(entries)},
      {"utf16.lzh", LhaArchive(entries, LhaNames::kUtf16)},
  };
  // Nor may an older RAR, though libarchive reads padding after its last
  // entry as a block.
  dir.Write("old.rar", rar.substr(0, rar.size() - 7));
  ExpectVerdict("old.rar", 0, "d\r\n");
  for (const auto& [type, bytes] : archives) {
    // XMODEM pads the last 128-byte block, 1K-XMODEM and YMODEM a
    // kilobyte's; either with Ctrl-Z or with NUL.
    for (const std::string& padding :
         {std::string(), std::string(100, '\x1a'), std::string(1000, '\0')}) {
      dir.Write("up." + type, bytes + padding);
      ExpectVerdict("up." + type, 0, "d\r\n");
    }
  }
  // Anything else after a RAR's end is no padding.
  for (const std::string type : {"rar", "rar5"}) {
    for (const std::string& junk : {std::string("\x1a\x1a\0", 3), std::string("junk")}) {
      dir.Write("up." + type, archives.at(type) + junk);
      ExpectVerdict("up." + type, 1, "truncated");
    }
  }
}

TEST_F(ExtractTest, ArchivesCutShortAreDamaged) {
  const std::vector<Entry> entries = {{"README.TXT", std::string(300, 'r')},
                                      {"FILE_ID.DIZ", "Upper case\r\n"}};
  // Each format's archive, and where its second entry and its end begin:
  // an archive of the first entry alone ends there.
  const std::vector<Entry> first(entries.begin(), entries.begin() + 1);
  const std::string rar = RarArchive(entries);
  const size_t rarSecond = RarArchive(first).size() - 7, rarEnd = rar.size() - 7;
  const std::string rar5 = Rar5Archive(entries);
  const size_t rar5Second = Rar5Archive(first).size() - 8, rar5End = rar5.size() - 8;
  const std::string lzh = LhaArchive(entries);
  const size_t lzhSecond = LhaArchive(first).size() - 1;
  const std::string lzh2 = LhaArchive(entries, LhaNames::kUtf16);
  const size_t lzh2Second = LhaArchive(first, LhaNames::kUtf16).size() - 1;

  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"RAR 4 in a header", rar.substr(0, 30), "damaged header"},
      {"RAR 4 in the data", rar.substr(0, 200), "Truncated"},
      {"RAR 4 in the second header", rar.substr(0, rarSecond + 5), "no end of the archive"},
      {"RAR 4 in the end block", rar.substr(0, rarEnd + 3), "no end of the archive"},
      {"RAR 5 in the main header", rar5.substr(0, 12), "no end of the archive"},
      {"RAR 5 in the data", rar5.substr(0, 100), "I/O error when unstoring"},
      {"RAR 5 in the second header", rar5.substr(0, rar5Second + 10), "no end of the archive"},
      {"RAR 5 at the second header", rar5.substr(0, rar5Second), "no end of the archive"},
      {"RAR 5 in the end header", rar5.substr(0, rar5End + 5), "no end of the archive"},
      {"LHA in a header", lzh.substr(0, 25), "Truncated"},
      {"LHA in the data", lzh.substr(0, 200), "Truncated"},
      {"LHA at the second header", lzh.substr(0, lzhSecond), "no end mark"},
      {"LHA without its end mark", lzh.substr(0, lzh.size() - 1), "no end mark"},
      {"LHA level 2 at the second header", lzh2.substr(0, lzh2Second), "no end mark"},
      // A header that declares more than its data holds: so a compressed
      // entry cut short reads, and a first volume alone.
      {"RAR 4 declaring more",
       RarArchive({{.path = "BIG.DAT", .content = "abcd", .declaredSize = 144608}}),
       "an entry holds 4 of its 144608 bytes"},
      {"RAR 5 declaring more",
       Rar5Archive({{.path = "BIG.DAT", .content = "", .declaredSize = 144608}}),
       "an entry holds 0 of its 144608 bytes"},
      {"LHA declaring more",
       LhaArchive({{.path = "BIG.DAT", .content = "abcd", .declaredSize = 144608}}),
       "an entry holds 4 of its 144608 bytes"},
      {"RAR 4 first volume alone",
       RarArchive({{"BIG.DAT", std::string(144608, 'b')}}, RarVariant::kFirstVolume), "Truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("cut", c.bytes);
    ExpectVerdict("cut", 1, c.reason);
  }
}

// The same ZIP with `stub` before it, as a self-extractor's maker writes
// one: every offset its central directory gives counts the stub. The ZIP
// has no comment.
std::string WithStub(const std::string& zip, const std::string& stub) {
  auto little = [](const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(bytes[at + k]);
    return v;
  };
  auto add = [&little, &stub](std::string& bytes, size_t at) {
    const uint32_t v = little(bytes, at) + static_cast<uint32_t>(stub.size());
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (8 * k));
  };
  std::string out = zip;
  const size_t end = zip.size() - 22;
  for (size_t at = little(zip, end + 16); at < end;
       at += 46 + (little(zip, at + 28) & 0xffff) + (little(zip, at + 30) & 0xffff) +
             (little(zip, at + 32) & 0xffff)) {
    add(out, at + 42);  // the entry's local header
  }
  add(out, end + 16);  // the central directory
  return stub + out;
}

// A ZIP is read by its end record and the central directory before it:
// bytes after the record (a transfer program's filler of any kind) and a
// self-extractor before its first entry leave it whole, as unzip and
// bsdtar read it.
TEST_F(ExtractTest, ZipIsWholeByItsEndRecordWhateverSurroundsIt) {
  WriteArchive(Path("plain.zip"), {{"README.TXT", Random(3000)}, {"FILE_ID.DIZ", "d\r\n"}});
  const std::string zip = dir.Read("plain.zip");
  const std::string stub = "MZ" + Random(20000);
  const size_t directory = zip.rfind("PK\x01\x02");
  struct Case {
    const char* what;
    std::string bytes;
    int status;
    const char* text;
  } cases[] = {
      {"filler after the end", zip + std::string("\x1a\x1a\0", 3), 0, "d\r\n"},
      {"junk after the end", zip + "junk", 0, "d\r\n"},
      {"random bytes after the end", zip + Random(1000), 0, "d\r\n"},
      {"a stub before", stub + zip, 0, "d\r\n"},
      {"a stub its offsets count", WithStub(zip, stub), 0, "d\r\n"},
      {"a stub before and junk after", WithStub(zip, stub) + "junk", 0, "d\r\n"},
      {"cut in its directory, junk after", zip.substr(0, directory + 10) + "junk", 1,
       "no end of the central directory"},
      {"its end record after junk, without its directory",
       zip.substr(0, directory) + "junk" + zip.substr(zip.size() - 22), 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("up.zip", c.bytes);
    ExpectVerdict("up.zip", c.status, c.text);
  }
}

// A RAR archive may hold service blocks after its files, a quick-open
// record or a recovery record: it ends with the whole end block after
// them, only transfer padding after that. One of service blocks alone is
// whole too. A volume of a set read alone says that it is one.
TEST_F(ExtractTest, RarEndsWithItsEndBlockAfterItsServiceBlocks) {
  // As the archiver writes a file of 90 KB: a quick-open record after it.
  const std::vector<Entry> entries = {{"GAME.DAT", Random(90000)}, {"FILE_ID.DIZ", "d\r\n"}};
  const std::string quickOpen = Rar5Archive(entries, Rar5Variant::kQuickOpen);
  const std::string recovery = RarArchive(entries, RarVariant::kRecoveryRecord);
  const std::string recoveryAlone = RarArchive({}, RarVariant::kRecoveryRecord);
  // Each one's end block is the last.
  const size_t quickOpenEnd = quickOpen.size() - 8, recoveryEnd = recovery.size() - 7;
  std::string badQuickOpen = quickOpen;
  badQuickOpen[quickOpen.rfind("QO")] = 'X';  // its header's CRC no longer holds
  struct Case {
    const char* what;
    std::string bytes;
    int status;
    const char* text;
  } cases[] = {
      {"RAR 5 with a quick-open record", quickOpen, 0, "d\r\n"},
      {"RAR 5 with a quick-open record, padded", quickOpen + std::string(1000, '\0'), 0, "d\r\n"},
      {"RAR 4 with a recovery record", recovery, 0, "d\r\n"},
      {"RAR 4 with a recovery record, padded", recovery + std::string(100, '\x1a'), 0, "d\r\n"},
      {"RAR 4 of a recovery record alone", recoveryAlone, 2, ""},
      {"RAR 5 without the end after its record", quickOpen.substr(0, quickOpenEnd), 1,
       "no end of the archive"},
      {"RAR 5 cut in its record's header", quickOpen.substr(0, quickOpen.rfind("QO")), 1,
       "no end of the archive"},
      {"RAR 5 cut in its record", quickOpen.substr(0, quickOpenEnd - 20), 1, "Truncated input"},
      {"RAR 5 cut in its end", quickOpen.substr(0, quickOpenEnd + 5), 1, "no end of the archive"},
      {"RAR 5 with junk after its end", quickOpen + "junk", 1, "no end of the archive"},
      {"RAR 5 with its record's header damaged", badQuickOpen, 1, "Header CRC error"},
      {"RAR 4 cut in its record's header", recovery.substr(0, recovery.rfind("RR")), 1,
       "damaged header"},
      {"RAR 4 cut in its record", recovery.substr(0, recoveryEnd - 20), 1, "damaged header"},
      {"RAR 4 cut in its end", recovery.substr(0, recoveryEnd + 3), 1, "damaged header"},
      {"RAR 4 with junk after its end", recovery + "junk", 1, "no end of the archive"},
      {"RAR 4 of a recovery record alone, cut in it",
       recoveryAlone.substr(0, recoveryAlone.size() - 30), 1, "damaged header"},
      {"RAR 4 first volume", RarArchive(entries, RarVariant::kFirstVolume), 1,
       "one volume of a set"},
      {"RAR 4 middle volume", RarArchive(entries, RarVariant::kMiddleVolume), 1,
       "one volume of a set"},
      {"RAR 5 middle volume", Rar5Archive(entries, Rar5Variant::kMiddleVolume), 1,
       "one volume of a set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("up.rar", c.bytes);
    ExpectVerdict("up.rar", c.status, c.text);
  }
}

TEST_F(ExtractTest, HeaderWarningsOfDamageAreDamage) {
  // An ISO 9660 image whose folder lies past the end of the volume:
  // libarchive warns, and reads on without the folder's files.
  WriteArchive(Path("up.iso"), {{"DOCS/", ""}, {"DOCS/README.TXT", "r"}, {"FILE_ID.DIZ", "d\r\n"}},
               ARCHIVE_FORMAT_ISO9660, ARCHIVE_FILTER_NONE,
               {.options = "iso9660:!rockridge,iso9660:!joliet"});
  std::string image = dir.Read("up.iso");
  ExpectVerdict("up.iso", 0, "d\r\n");
  // The folder's record: its extent's block, both ways round, 30 bytes
  // before its name; an empty folder far beyond any image.
  size_t record = image.find("\x04" "DOCS") - 32;
  image.replace(record + 2, 16, std::string("\0\0\0\x80\x80\0\0\0" "\0\0\0\0\0\0\0\0", 16));
  dir.Write("up.iso", image);
  ExpectVerdict("up.iso", 1, "Directory is beyond end-of-media");
}

TEST_F(ExtractTest, SparseFilesCountTheBytesTheyStore) {
  const int64_t gigabyte = int64_t{1} << 30;
  struct Case {
    std::vector<Entry> entries;
    std::string description;
  } cases[] = {
      {{{.path = "HOLES.DAT", .content = "data", .hole = gigabyte}, {"FILE_ID.DIZ", "d\r\n"}},
       "d\r\n"},
      // Ending in a hole.
      {{{.path = "HOLES.DAT", .content = "data", .hole = 4096, .declaredSize = gigabyte},
        {"FILE_ID.DIZ", "d\r\n"}},
       "d\r\n"},
      // A description with a hole: zeros.
      {{{.path = "FILE_ID.DIZ", .content = "d\r\n", .hole = 2}}, std::string("\0\0d\r\n", 5)},
  };
  for (const Case& c : cases) {
    WriteArchive(Path("up.tar"), c.entries, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED);
    ASSERT_LT(std::filesystem::file_size(Path("up.tar")), 10000u) << "holes are not stored";
    ExpectVerdict("up.tar", 0, c.description);
  }
}

TEST_F(ExtractTest, EncryptedArchivesAreDamaged) {
  for (const char* encryption : {"zipcrypt", "aes256"}) {
    WriteArchive(Path("up.zip"), {{"FILE_ID.DIZ", "d\r\n"}}, ARCHIVE_FORMAT_ZIP,
                 ARCHIVE_FILTER_NONE,
                 {.options = std::string("zip:encryption=") + encryption, .passphrase = "secret"});
    ExpectVerdict("up.zip", 1, ": encrypted\n");
  }
  // Headers encrypted: libarchive reads not a single entry.
  dir.Write("up.rar", RarArchive({{"FILE_ID.DIZ", "d\r\n"}}, RarVariant::kEncryptedHeaders));
  ExpectVerdict("up.rar", 1, ": encrypted\n");
}

TEST_F(ExtractTest, NoOutsideProgramEverRuns) {
  // Stand-ins for every decompressor libarchive might start, each
  // recording that it ran.
  for (const char* program : {"lzop", "lrzip", "grzip", "lz4", "zstd", "gzip", "bzip2", "xz",
                              "lzma", "lzip", "uudecode", "compress", "rpm2cpio"}) {
    dir.Write(std::string("bin/") + program,
              "#!/bin/sh\necho \"$0\" >>'" + Path("ran") + "'\ncat >/dev/null\n");
    std::filesystem::permissions(Path(std::string("bin/") + program),
                                 std::filesystem::perms::owner_all);
  }
  const std::vector<std::string> path = {"PATH=" + Path("bin") + ":" + std::getenv("PATH")};
  // Streams libarchive has no decoder of its own for: their magic numbers.
  dir.Write("up.lzo",
            std::string("\x89LZO\0\r\n\x1a\n\x10\x30\x20\x40\x09\x40\x01\x05\x03\0\0\x01", 21) +
                Random(100));
  dir.Write("up.lrz", std::string("LRZI\0\x06", 6) + Random(100));
  dir.Write("up.grz", std::string("GRZipII\0\x02\x04:)", 12) + Random(100));
  for (const char* file : {"up.lzo", "up.lrz", "up.grz"}) {
    ResetNode();
    EXPECT_EQ(Extract(file, {}, path), 1) << file;
    EXPECT_NE(Errors().find("Unrecognized archive format"), std::string::npos) << Errors();
  }
  // And the ones it decodes itself.
  for (int filter : {ARCHIVE_FILTER_GZIP, ARCHIVE_FILTER_BZIP2, ARCHIVE_FILTER_XZ,
                     ARCHIVE_FILTER_LZMA, ARCHIVE_FILTER_LZIP, ARCHIVE_FILTER_LZ4,
                     ARCHIVE_FILTER_ZSTD, ARCHIVE_FILTER_COMPRESS, ARCHIVE_FILTER_UU}) {
    WriteArchive(Path("up.tar"), {{"FILE_ID.DIZ", "d\r\n"}}, ARCHIVE_FORMAT_TAR_USTAR, filter);
    ResetNode();
    EXPECT_EQ(Extract("up.tar", {}, path), 0) << filter << ": " << Errors();
  }
  EXPECT_FALSE(dir.Exists("ran")) << dir.Read("ran");
}

TEST_F(ExtractTest, StandardInputIsNullWhileItRuns) {
  // The extractor stops itself once it holds the upload and the node work
  // directory open, and its descriptor 0 is looked at then: /dev/null,
  // whether it came with a file there or with none (no file it opened took
  // the free descriptor).
  dir.Write("up.zip", Random(5000));
  dir.Write("input", "y\n");
  for (const std::string& redirection : {"<'" + Path("input") + "'", std::string("<&-")}) {
    SCOPED_TRACE(redirection);
    pid_t pid = StartChecker({"-c", "exec \"$0\" \"$@\" " + redirection, KESTRON_EXTRACT_BINARY,
                              Path("up.zip"), Path("node/")},
                             Path("errors"), {"KESTRON_EXTRACT_TEST_STOP=1"}, "/bin/sh");
    ASSERT_GT(pid, 0);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(raw)) << raw;
    std::error_code error;
    const std::string fd0 = "/proc/" + std::to_string(pid) + "/fd/0";
    EXPECT_EQ(std::filesystem::read_symlink(fd0, error).string(), "/dev/null") << error.message();
    kill(pid, SIGCONT);
    EXPECT_EQ(WaitChecker(pid), 1) << Errors();
  }
}

TEST_F(ExtractTest, TheReasonIsOneLineWhateverTheNames) {
  dir.Write("two\nlines.zip", Random(5000));
  ExpectVerdict("two\nlines.zip", 1, "two?lines.zip: ");
  const std::string errors = Errors();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

TEST_F(ExtractTest, EveryBoundHoldsOnHeadersAndInsideLibarchive) {
  WriteManyEmptyEntries(Path("many.tar.gz.gz"), kManyEntries);
  WriteSparseMapBomb(Path("map.tar.gz.gz"), kMapBlocks);
  ASSERT_LT(std::filesystem::file_size(Path("many.tar.gz.gz")), 200000u);
  struct Case {
    const char* archive;
    std::vector<std::string> options;
    const char* reason;
  } cases[] = {
      // Headers alone expand past a thousand times the upload.
      {"many.tar.gz.gz", {}, "ratio limit"},
      {"many.tar.gz.gz", {"--max-ratio", "1000000000000000"}, "entry limit (100000)"},
      {"many.tar.gz.gz", Plus(kNoLimits, {"--max-size", "100000000"}), "size limit"},
      {"many.tar.gz.gz", Plus(kNoLimits, {"--max-seconds", "1"}), "time limit (1 s)"},
      // All in the one call that reads the first header.
      {"map.tar.gz.gz", Plus(kNoLimits, {"--max-seconds", "1"}), "time limit (1 s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const auto start = std::chrono::steady_clock::now();
    ExpectVerdict(c.archive, 1, c.reason, c.options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

TEST_F(ExtractTest, ARunEndedFromOutsideLeavesTheArchiveDamaged) {
  WriteSparseMapBomb(Path("map.tar.gz.gz"), kMapBlocks);
  pid_t pid = Start("map.tar.gz.gz", Plus(kNoLimits, {"--max-seconds", "60"}));
  ASSERT_GT(pid, 0);
  // Killed while reading, as the checker ends a batch that takes too long.
  int status = -1;
  bool ended = false;
  while (!dir.Exists("node/corrupt.dat") && !(ended = CheckerEnded(pid, status))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(ended) << "it ended by itself first, with " << status;
  kill(pid, SIGKILL);
  EXPECT_EQ(WaitChecker(pid), 128 + SIGKILL);
  EXPECT_EQ(NodeFiles(), Names{"corrupt.dat"});
}

TEST_F(ExtractTest, TheMemoryLimitHoldsInsideLibarchive) {
#ifdef KESTRON_SANITIZED_BUILD
  GTEST_SKIP() << "an address-space limit and the sanitizers' reservations do not mix";
#endif
  // Unbounded, reading the map takes gigabytes.
  WriteSparseMapBomb(Path("map.tar.gz.gz"), kMapBlocks);
  struct Case {
    std::vector<std::string> options;
    int64_t limit;
  } cases[] = {{{}, int64_t{256} << 20}, {{"--max-memory", "67108864"}, 67108864}};
  for (const Case& c : cases) {
    const std::string limit = std::to_string(c.limit);
    SCOPED_TRACE(limit);
    ResetNode();
    pid_t pid = Start("map.tar.gz.gz", c.options);
    int raw = 0;
    struct rusage usage;
    ASSERT_EQ(wait4(pid, &raw, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_EQ(NodeFiles(), Names{"corrupt.dat"});
    EXPECT_NE(Errors().find("memory limit (" + limit + " bytes)"), std::string::npos) << Errors();
    EXPECT_LT(usage.ru_maxrss * 1024, c.limit + (64 << 20)) << "kilobytes at the most";
  }
}

}  // namespace
}  // namespace kestron
