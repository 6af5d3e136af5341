// What the checker does between its pauses, each next to its floor: a
// minimal loop of the plain system calls the same work needs, measured in
// the same run. Prints one table: operation, ours, floor, ratio.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/config_file.h"
#include "board/job_control.h"
#include "board/listing_entry.h"
#include "board/node_dir.h"
#include "board/upload_record.h"
#include "platform/posix/posix_platform.h"
#include "process/duplicates.h"
#include "run/run_cycle.h"

extern char** environ;

namespace kestron {
namespace {

// A directory of `files` entries, made once per size and kept for the run.
const std::string& Directory(const std::string& kind, int64_t files) {
  static std::map<std::string, std::string> made;
  std::string key = kind + std::to_string(files);
  auto it = made.find(key);
  if (it != made.end()) return it->second;
  std::string dir = (std::filesystem::temp_directory_path() /
                     ("kestron-bench-" + key + "-" + std::to_string(getpid())))
                        .string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (int64_t i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/file%06lld", static_cast<long long>(i));
    close(open((dir + name).c_str(), O_WRONLY | O_CREAT, 0644));
  }
  return made[key] = dir;
}

// --- A poll of nodes 1 to 250, no job present ----------------------------

void BM_Poll(benchmark::State& state) {
  WorkDir work = *WorkDir::FromParameter(Directory("poll", state.range(0)));
  PosixPlatform platform;
  // The checker reads a directory once, at its first lookup; what is
  // measured is every poll after that.
  ReadJobInfo(platform, work, 1);
  for (auto _ : state) {
    for (int32_t node = 1; node <= 250; ++node) {
      benchmark::DoNotOptimize(ReadJobInfo(platform, work, node));
    }
  }
}
void BM_Poll_Floor(benchmark::State& state) {
  std::string dir = Directory("poll", state.range(0));
  std::vector<std::string> names;
  for (int node = 1; node <= 250; ++node) names.push_back(dir + "/Info." + std::to_string(node));
  for (auto _ : state) {
    for (const std::string& name : names) {
      benchmark::DoNotOptimize(open(name.c_str(), O_RDONLY));
    }
  }
}
BENCHMARK(BM_Poll)->Arg(10)->Arg(1000)->Arg(20000);
BENCHMARK(BM_Poll_Floor)->Arg(10)->Arg(1000)->Arg(20000);

// --- Resolving a name, letter case ignored --------------------------------

// Our lookup of `boardName` in the benchmark's directory, after the
// directory's first reading; and the floor, a stat of `floorName` there.
void Resolve(benchmark::State& state, const char* boardName) {
  std::string name = Directory("names", state.range(0)) + "\\" + boardName;
  PosixPlatform platform;
  platform.Resolve(name);  // the directory's first reading
  for (auto _ : state) benchmark::DoNotOptimize(platform.Resolve(name));
}
void Stat(benchmark::State& state, const char* floorName) {
  std::string name = Directory("names", state.range(0)) + "/" + floorName;
  struct stat st;
  for (auto _ : state) benchmark::DoNotOptimize(stat(name.c_str(), &st));
}
void BM_ResolveMissing(benchmark::State& state) { Resolve(state, "missing.dat"); }
void BM_ResolveMissing_Floor(benchmark::State& state) { Stat(state, "missing.dat"); }
void BM_ResolveOtherCase(benchmark::State& state) { Resolve(state, "FILE000005"); }
void BM_ResolveOtherCase_Floor(benchmark::State& state) { Stat(state, "file000005"); }
// For reference: the first lookup in a directory, which reads it whole
// once; every later lookup there costs what the rows above show.
void BM_FirstLookup(benchmark::State& state) {
  std::string name = Directory("names", state.range(0)) + "\\missing.dat";
  for (auto _ : state) {
    PosixPlatform platform;
    benchmark::DoNotOptimize(platform.Resolve(name));
  }
}
BENCHMARK(BM_FirstLookup)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveMissing)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ResolveMissing_Floor)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ResolveOtherCase)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ResolveOtherCase_Floor)->Arg(10)->Arg(1000)->Arg(100000);

// --- Appending one listing entry --------------------------------------------

struct EntrySetup {
  EntrySetup() {
    dir = Directory("entry", 0);
    std::filesystem::create_directories(dir + "/1");
    std::FILE* diz = std::fopen((dir + "/1/file_id.diz").c_str(), "wb");
    std::fputs("SPACE MINER v2.1 - mine the asteroid belt\r\n"
               "A fast arcade game for one or two players.\r\n"
               "Shareware, registration unlocks 40 levels.\r\n"
               "-------------------------------------------\r\n"
               "Runs on any PC with 640 KB of memory.\r\n", diz);
    std::fclose(diz);
    std::FILE* sent = std::fopen((dir + "/SENT.DAT").c_str(), "wb");
    std::fprintf(sent, "%-45.45s\r\n", "John Doe of Springfield");
    std::fclose(sent);
    config.writeNodeStamp = config.writeCustomLine = config.writeUploaderLine = true;
    config.customText = "Checked by Kestron";
    config.filterChars = "-=\n";
    config.filterPercent = 60;
    record.fileName = "GAME.ZIP";
    record.size = 123456;
    record.dateField = "12-22-26";
    record.uploaderRecordNo = 1;
    record.listingPath = dir + "/DIR1";
    job.node = 1;
    job.uploaderName = "JOHN DOE\n";
  }
  std::string dir;
  CheckerConfig config;
  UploadRecord record;
  JobInfo job;
};

void BM_AppendEntry(benchmark::State& state) {
  EntrySetup s;
  PosixPlatform platform;
  std::filesystem::remove(s.record.listingPath);
  for (auto _ : state) {
    AppendListingEntry(platform, *WorkDir::FromParameter(s.dir), s.record,
                       s.job, true, s.config);
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(s.record.listingPath)) /
                            static_cast<double>(state.iterations());
}
// The floor: the system calls an entry cannot do without. It opens the
// listing to append and makes sure it is a plain file, looks at its last
// byte (a Ctrl-Z there must give way to the entry), looks for corrupt.dat
// (also with a CR at its name's end, as a batch with CR LF line ends
// leaves it), opens, makes sure of,
// reads and closes its description file and its uploader file, writes the
// entry's bytes and closes the listing.
void BM_AppendEntry_Floor(benchmark::State& state) {
  EntrySetup s;
  // The same bytes as one entry above: seven lines of 78 columns and CR LF.
  std::string entry;
  for (int line = 0; line < 7; ++line) entry += std::string(78, 'x') + "\r\n";
  std::string listing = s.dir + "/DIR1.floor";
  std::string diz = s.dir + "/1/file_id.diz", sent = s.dir + "/SENT.DAT";
  const std::string corrupt[] = {s.dir + "/1/corrupt.dat", s.dir + "/1/corrupt.dat\r"};
  std::filesystem::remove(listing);
  char buffer[4096];
  for (auto _ : state) {
    struct stat status;
    int fd = open(listing.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(fstat(fd, &status));
    if (status.st_size > 0) {
      benchmark::DoNotOptimize(pread(fd, buffer, 1, status.st_size - 1));
    }
    for (const std::string& name : corrupt) {
      benchmark::DoNotOptimize(lstat(name.c_str(), &status));
    }
    int in = open(diz.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(fstat(in, &status));
    benchmark::DoNotOptimize(read(in, buffer, sizeof buffer));
    close(in);
    in = open(sent.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(fstat(in, &status));
    benchmark::DoNotOptimize(pread(in, buffer, 47, 0));
    close(in);
    benchmark::DoNotOptimize(write(fd, entry.data(), entry.size()));
    close(fd);
  }
}
// For reference, not a floor of the entry: the listing's open, one write
// of the entry's bytes and close, without the two files an entry reads.
void BM_ListingWriteOnly(benchmark::State& state) {
  EntrySetup s;
  std::string entry;
  for (int line = 0; line < 7; ++line) entry += std::string(78, 'x') + "\r\n";
  std::string listing = s.dir + "/DIR1.write";
  std::filesystem::remove(listing);
  for (auto _ : state) {
    int fd = open(listing.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(write(fd, entry.data(), entry.size()));
    close(fd);
  }
}
BENCHMARK(BM_AppendEntry);
BENCHMARK(BM_AppendEntry_Floor);
BENCHMARK(BM_ListingWriteOnly);

// --- Jobs on a virtual clock ------------------------------------------------

constexpr int kJobUploads = 500;

class VirtualTime : public PosixPlatform {
 public:
  void Pause(int) override {}

 protected:
  // The log's lines go to its file, not onto the table.
  void WriteStandardError(std::string_view) override {}
};

// A job of `count` uploads of archive type `type` for node 1, in a
// directory of its own for each `kind`.
struct JobSetup {
  JobSetup(const std::string& kind, int count, const std::string& type) {
    job.node = 1;
    job.uploaderName = "SYSOP\n";
    job.firstUpload = 1;
    job.lastUpload = count;
    dir = Directory(kind, 0);
    std::filesystem::create_directories(dir + "/up");
    std::filesystem::create_directories(dir + "/area");
    std::filesystem::create_directories(dir + "/1");
    marker = dir + "/" + type + ".pif";
    listing = dir + "/area/DIR1";
    description = dir + "/1/file_id.diz";
    nodeDir = dir + "/1";
    // Each under its own name and with a CR at its end, as a batch with CR
    // LF line ends leaves it under sh.
    for (const char* name : {"file_id.diz", "corrupt.dat", "infected.dat", "unscanned.dat"}) {
      cleared.push_back(nodeDir + "/" + name);
      cleared.push_back(nodeDir + "/" + name + "\r");
    }
    cleared.push_back(nodeDir + "/UPLOAD." + type);
    log = dir + "/kestron.floor.log";
    for (int n = 1; n <= count; ++n) {
      std::string name = "U" + std::to_string(n) + "." + type;
      uploads.push_back(dir + "/up/" + name);
      areas.push_back(dir + "/area/" + name);
      records.push_back(dir + "/FILE1." + std::to_string(n));
      texts.push_back("DONE 0 " + uploads.back() + " " + areas.back() + " " + dir +
                      "/area/DIR1 " + name + " 0 12-22-26 " + type + "\r\n");
      close(open(uploads.back().c_str(), O_WRONLY | O_CREAT, 0644));
    }
  }
  // Puts the uploads back and writes their records again.
  void Reset() {
    for (size_t i = 0; i < uploads.size(); ++i) {
      rename(areas[i].c_str(), uploads[i].c_str());
      int fd = open(records[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      benchmark::DoNotOptimize(write(fd, texts[i].data(), texts[i].size()));
      close(fd);
    }
    std::filesystem::remove(listing);
  }
  // The checker's run of the job and its clean-up; `warmUp`, when set, is
  // done once before what is measured.
  void Run(benchmark::State& state,
           const std::function<void(Platform&, const WorkDir&)>& warmUp = {}) {
    VirtualTime platform;
    CheckerConfig config;
    WorkDir work = *WorkDir::FromParameter(dir);
    if (warmUp) warmUp(platform, work);
    for (auto _ : state) {
      state.PauseTiming();
      Reset();
      state.ResumeTiming();
      Log log(platform, work);
      ProcessJob(platform, work, job, config, log);
      CleanUpJob(platform, work, job, log);
    }
  }
  // The floor of upload `i` up to its check: its record read twice, its
  // size, the five names a check clears in the node work directory deleted
  // (none is there) and the type's marker.
  void FloorBeforeCheck(int i) {
    char buffer[512];
    for (int open_ = 0; open_ < 2; ++open_) {
      int fd = open(records[i].c_str(), O_RDONLY);
      benchmark::DoNotOptimize(read(fd, buffer, sizeof buffer));
      close(fd);
    }
    int fd = open(uploads[i].c_str(), O_RDONLY);
    benchmark::DoNotOptimize(lseek(fd, 0, SEEK_END));
    close(fd);
    for (const std::string& name : cleared) benchmark::DoNotOptimize(unlink(name.c_str()));
    fd = open(marker.c_str(), O_RDONLY);
    if (fd >= 0) close(fd);
  }
  // The floor of upload `i` after its check: its check's log line, a line
  // appended to the listing, the look for its description (also with a CR
  // at its name's end), the move and its log line.
  void FloorAfterCheck(int i) {
    static const std::string line = std::string(78, 'x') + "\r\n";
    FloorLogLine();
    int fd = open(listing.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    benchmark::DoNotOptimize(open(description.c_str(), O_RDONLY));
    benchmark::DoNotOptimize(open((description + "\r").c_str(), O_RDONLY));
    benchmark::DoNotOptimize(write(fd, line.data(), line.size()));
    close(fd);
    rename(uploads[i].c_str(), areas[i].c_str());
    FloorLogLine();
  }
  // The floor of the whole job of `count` uploads.
  void FloorJob(int count) {
    for (int i = 0; i < count; ++i) {
      FloorBeforeCheck(i);
      FloorAfterCheck(i);
    }
    FloorCleanUp();
  }
  void FloorCleanUp() {
    for (size_t i = records.size(); i-- > 0;) unlink(records[i].c_str());
    FloorLogLine();
  }
  // One line of the log, which is opened for it alone.
  void FloorLogLine() {
    static const std::string line = std::string(100, 'l') + "\r\n";
    int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    benchmark::DoNotOptimize(write(fd, line.data(), line.size()));
    close(fd);
  }
  std::string dir, marker, listing, description, nodeDir, log;
  std::vector<std::string> uploads, areas, records, texts, cleared;
  JobInfo job;
};

// A job of 500 uploads of an unknown type.
void BM_JobOf500(benchmark::State& state) {
  JobSetup("job", kJobUploads, "XYZ").Run(state);
}
void BM_JobOf500_Floor(benchmark::State& state) {
  JobSetup s("job", kJobUploads, "XYZ");
  for (auto _ : state) {
    state.PauseTiming();
    s.Reset();
    state.ResumeTiming();
    s.FloorJob(kJobUploads);
  }
}
BENCHMARK(BM_JobOf500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JobOf500_Floor)->Unit(benchmark::kMillisecond);

// --- Duplicates across the file base ---------------------------------------

constexpr int kDuplicateUploads = 10;
constexpr int kAreas = 4;
constexpr int kAreaFiles = 25000;
// Files of each area with an upload's size but other bytes: candidates
// whose bytes are compared.
constexpr int kSameSizeFiles = 2;

// A job of 10 uploads of an unknown type, none a duplicate, against 4
// areas of 25,000 files, names exact and content compared. Each run of the
// job is a run of the checker: its index is made anew.
struct DuplicateSetup : JobSetup {
  DuplicateSetup() : JobSetup("dupjob", kDuplicateUploads, "XYZ") {
    for (int a = 0; a < kAreas; ++a) {
      areaDirs.push_back(Directory("dup" + std::to_string(a), kAreaFiles));
      for (int f = 0; f < kSameSizeFiles; ++f) {
        std::string name = areaDirs.back() + "/file00000" + std::to_string(f);
        if (std::filesystem::file_size(name) == 0) Fill(name, "other bytes");
        candidates.push_back(name);
      }
      config.settings.duplicateAreas.push_back(areaDirs.back());
    }
    config.settings.duplicateContent = true;
    for (const std::string& upload : uploads) Fill(upload, "upload byte");
    // Until an area's last change has settled its directory has no stamp,
    // and each upload would read it again.
    VirtualTime platform;
    for (const std::string& area : areaDirs) {
      while (!platform.DirectoryStamp(area)) sleep(1);
    }
  }
  static void Fill(const std::string& name, const std::string& bytes) {
    int fd = open(name.c_str(), O_WRONLY | O_TRUNC);
    benchmark::DoNotOptimize(write(fd, bytes.data(), bytes.size()));
    close(fd);
  }
  void Run(benchmark::State& state) {
    VirtualTime platform;
    WorkDir work = *WorkDir::FromParameter(dir);
    for (auto _ : state) {
      state.PauseTiming();
      Reset();
      state.ResumeTiming();
      Log log(platform, work);
      DuplicateIndex index(platform, config.settings);
      ProcessJob(platform, work, job, config, log, nullptr, &index);
      CleanUpJob(platform, work, job, log);
    }
  }
  CheckerConfig config;
  std::vector<std::string> areaDirs, candidates;
};

void BM_DuplicateJob(benchmark::State& state) { DuplicateSetup().Run(state); }
// The job's own floor, and once a run: each area read, each file's size,
// and for each upload the bytes of each same-size candidate compared with
// its own.
void BM_DuplicateJob_Floor(benchmark::State& state) {
  DuplicateSetup s;
  for (auto _ : state) {
    state.PauseTiming();
    s.Reset();
    state.ResumeTiming();
    for (const std::string& area : s.areaDirs) {
      DIR* d = opendir(area.c_str());
      while (const dirent* entry = readdir(d)) {
        struct stat st;
        benchmark::DoNotOptimize(fstatat(dirfd(d), entry->d_name, &st, 0));
      }
      closedir(d);
    }
    for (int i = 0; i < kDuplicateUploads; ++i) {
      s.FloorBeforeCheck(i);
      for (const std::string& candidate : s.candidates) {
        char a[64], b[64];
        int fa = open(candidate.c_str(), O_RDONLY);
        int fb = open(s.uploads[i].c_str(), O_RDONLY);
        benchmark::DoNotOptimize(read(fa, a, sizeof a) == read(fb, b, sizeof b));
        close(fa);
        close(fb);
      }
      s.FloorAfterCheck(i);
    }
    s.FloorCleanUp();
  }
}
BENCHMARK(BM_DuplicateJob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuplicateJob_Floor)->Unit(benchmark::kMillisecond);

// A job of 10 uploads of an unknown type whose node work directory holds
// 20,000 other files; the floor is the job's, which deletes the names a
// check clears by name. The run's one reading of the directory (the
// platform's, to know the spellings of names, at its first lookup there)
// comes before what is measured, as in a run it comes before its first
// job's; the run's sweep is measured on its own.
constexpr int kNodeDirFiles = 20000;
struct FullNodeDirSetup : JobSetup {
  FullNodeDirSetup() : JobSetup("fullnode", kDuplicateUploads, "XYZ") {
    if (std::filesystem::is_empty(nodeDir)) {
      for (int i = 0; i < kNodeDirFiles; ++i) {
        close(open((nodeDir + "/other" + std::to_string(i)).c_str(),
                   O_WRONLY | O_CREAT, 0644));
      }
    }
  }
};
void BM_FullNodeDir(benchmark::State& state) {
  FullNodeDirSetup().Run(state, [](Platform& platform, const WorkDir& work) {
    ClearNodeDir(platform, work, 1, "XYZ");
  });
}
void BM_FullNodeDir_Floor(benchmark::State& state) {
  FullNodeDirSetup s;
  for (auto _ : state) {
    state.PauseTiming();
    s.Reset();
    state.ResumeTiming();
    s.FloorJob(kDuplicateUploads);
  }
}
BENCHMARK(BM_FullNodeDir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullNodeDir_Floor)->Unit(benchmark::kMillisecond);
// The run's sweep of that node work directory, once before its first job.
void BM_SweepNodeDir(benchmark::State& state) {
  FullNodeDirSetup s;
  VirtualTime platform;
  WorkDir work = *WorkDir::FromParameter(s.dir);
  for (auto _ : state) SweepNodeDir(platform, work, 1);
}
BENCHMARK(BM_SweepNodeDir)->Unit(benchmark::kMillisecond);

// One upload of a known type whose check batch exits at once.
struct BatchSetup : JobSetup {
  BatchSetup() : JobSetup("batch", 1, "ZIP") {
    std::FILE* out = std::fopen(marker.c_str(), "wb");
    std::fclose(out);
    out = std::fopen((dir + "/ZIP.bat").c_str(), "wb");
    std::fputs("exit 0\n", out);
    std::fclose(out);
  }
};
void BM_UploadWithBatch(benchmark::State& state) { BatchSetup().Run(state); }
// Beside the upload's own calls, the batch: /bin/sh started on it as a
// batch must run (standard input from /dev/null, standard output and error
// into a pipe, a process group of its own to be ended with all it starts),
// its output read to the pipe's end and the batch waited for; then the
// looks at the entries infected.dat, unscanned.dat and corrupt.dat it may
// have left, each also with a CR at its name's end (a link that leads
// nowhere counts too).
void BM_UploadWithBatch_Floor(benchmark::State& state) {
  BatchSetup s;
  std::string batch = s.dir + "/ZIP.bat", node = s.nodeDir + "/";
  std::vector<std::string> verdicts;
  for (const char* name : {"infected.dat", "unscanned.dat", "corrupt.dat"}) {
    verdicts.push_back(s.nodeDir + "/" + name);
    verdicts.push_back(s.nodeDir + "/" + name + "\r");
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  for (auto _ : state) {
    state.PauseTiming();
    s.Reset();
    state.ResumeTiming();
    s.FloorBeforeCheck(0);
    const char* argv[] = {"sh", batch.c_str(), s.uploads[0].c_str(), node.c_str(), nullptr};
    int output[2];
    benchmark::DoNotOptimize(pipe2(output, O_CLOEXEC));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    pid_t pid = -1;
    posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    char buffer[4096];
    while (read(output[0], buffer, sizeof buffer) > 0) {
    }
    close(output[0]);
    waitpid(pid, nullptr, 0);
    for (const std::string& name : verdicts) {
      struct stat st;
      benchmark::DoNotOptimize(lstat(name.c_str(), &st));
    }
    s.FloorAfterCheck(0);
    s.FloorCleanUp();
  }
  posix_spawnattr_destroy(&attributes);
}
BENCHMARK(BM_UploadWithBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadWithBatch_Floor)->Unit(benchmark::kMillisecond);

// Collects the runs and prints them as one table, ours beside the floor.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  // With repetitions (scripts/bench runs them interleaved), an operation's
  // time is the median of its repetitions; without, its one run.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      std::string name = run.run_name.str();
      if (!median && medians_.count(name)) continue;
      if (median) medians_.insert(name);
      times_[name] = run.GetAdjustedRealTime() *
                     (run.time_unit == benchmark::kMillisecond ? 1e6 : 1.0);
    }
  }
  void Table() const {
    // The operations in the table's order, each with its floor.
    const std::vector<std::pair<std::string, std::string>> what = {
        {"BM_Poll/10", "poll of nodes 1-250, 10 files"},
        {"BM_Poll/1000", "poll of nodes 1-250, 1,000 files"},
        {"BM_Poll/20000", "poll of nodes 1-250, 20,000 files"},
        {"BM_ResolveMissing/10", "missing name, 10 entries"},
        {"BM_ResolveMissing/1000", "missing name, 1,000 entries"},
        {"BM_ResolveMissing/100000", "missing name, 100,000 entries"},
        {"BM_ResolveOtherCase/10", "name in other case, 10 entries"},
        {"BM_ResolveOtherCase/1000", "name in other case, 1,000 entries"},
        {"BM_ResolveOtherCase/100000", "name in other case, 100,000 entries"},
        {"BM_AppendEntry", "one listing entry (5-line description, 3 optional lines)"},
        {"BM_JobOf500", "job of 500 unknown-type uploads, per upload"},
        {"BM_UploadWithBatch", "one upload with a batch that exits at once"},
        {"BM_DuplicateJob", "job of 10 uploads against 100,000 files in 4 areas "
                            "of 25,000, names and content"},
        {"BM_FullNodeDir", "20,000 files in the node work directory, per upload"},
    };
    std::printf("\n| operation | ours | floor | ratio |\n|---|---|---|---|\n");
    for (const auto& [name, label] : what) {
      std::string floorName = name;
      size_t slash = floorName.find('/');
      floorName.insert(slash == std::string::npos ? floorName.size() : slash, "_Floor");
      auto ours = times_.find(name), floor = times_.find(floorName);
      if (ours == times_.end() || floor == times_.end()) continue;
      double divisor = name.rfind("BM_JobOf500", 0) == 0 ? kJobUploads
                       : name == "BM_FullNodeDir"           ? kDuplicateUploads
                                                            : 1;
      std::printf("| %s | %s | %s | %.2fx |\n", label.c_str(),
                  Time(ours->second / divisor).c_str(),
                  Time(floor->second / divisor).c_str(),
                  ours->second / floor->second);
    }
    auto first = times_.find("BM_FirstLookup/100000");
    if (first != times_.end()) {
      std::printf("\nFor reference: the first lookup in a directory of 100,000 entries, "
                  "which reads it once: %s.\n", Time(first->second).c_str());
    }
    auto sweep = times_.find("BM_SweepNodeDir");
    if (sweep != times_.end()) {
      std::printf("For reference: a run's one sweep of a node work directory of "
                  "20,000 files, before its first job there: %s.\n",
                  Time(sweep->second).c_str());
    }
    auto writeOnly = times_.find("BM_ListingWriteOnly");
    if (writeOnly != times_.end()) {
      std::printf("For reference: the listing's open, one write of an entry's bytes "
                  "and close alone: %s.\n", Time(writeOnly->second).c_str());
    }
  }

 private:
  static std::string Time(double ns) {
    char text[32];
    if (ns >= 1e6) std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    else if (ns >= 1e3) std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
    else std::snprintf(text, sizeof text, "%.0f ns", ns);
    return text;
  }
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace
}  // namespace kestron

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kestron::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Table();
  benchmark::Shutdown();
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    if (e.path().filename().string().rfind("kestron-bench-", 0) == 0) {
      std::filesystem::remove_all(e.path(), ignored);
    }
  }
  return 0;
}
