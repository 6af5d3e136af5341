// The tools' host of POSIX where it does more than the contract of every
// host (tool_host_contract_test.cc) can show.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/tool_host.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace kestron {
namespace {

// A directory its owner shut (no right to read or enter it) or made
// read-only is opened up for its owner and emptied, the tree's top as much
// as one in it. Run as a
// user whom such a directory stops, as it does not stop root.
TEST(PosixToolHostTest, RemoveTreeOpensDirectoriesTheirOwnerShut) {
  TempDir dir;
  dir.Write("tree/shut/file", "x");
  dir.Write("tree/read-only/file", "x");
  GiveToUnprivileged(dir.path());
  const std::pair<const char*, mode_t> shut[] = {
      {"/tree/shut", 0}, {"/tree/read-only", 0500}, {"/tree", 0}};
  for (const auto& [name, mode] : shut) {
    ASSERT_EQ(chmod((dir.path() + name).c_str(), mode), 0) << name;
  }
  RunAsUnprivileged([&] {
    EXPECT_TRUE(CreateToolHost()->RemoveTree(dir.path() + "/tree"));
    EXPECT_FALSE(dir.Exists("tree"));
  });
}

// The names of the directory `path` in the order readdir gives them.
std::vector<std::string> Listing(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* listed = opendir(path.c_str())) {
    while (const dirent* entry = readdir(listed)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listed);
  }
  return names;
}

// What goes while the tree is being removed (a process the batch left
// running deletes it) is not left: a name gone when its turn comes counts
// as deleted. The removal's opening of the first directory it lists is held
// by a fanotify permission event (root's, with CAP_SYS_ADMIN) while the
// test deletes the files listed after it.
TEST(PosixToolHostTest, RemoveTreeTakesANameGoneBeforeItsTurnAsDeleted) {
  TempDir dir;
  const std::string tree = dir.path() + "/tree";
  // Directories and files, until a file is listed after the first directory
  // (the file system may list them in any order, the same each time).
  std::string first;
  std::vector<std::string> later;
  for (int i = 0; i < 32 && later.empty(); ++i) {
    dir.MakeDir("tree/dir" + std::to_string(i));
    dir.Write("tree/file" + std::to_string(i), "x");
    first.clear();
    for (const std::string& name : Listing(tree)) {
      if (first.empty() && name.rfind("dir", 0) == 0) first = name;
      if (!first.empty() && name.rfind("file", 0) == 0) later.push_back(name);
    }
  }
  ASSERT_FALSE(later.empty());
  int gate = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
  if (gate < 0) GTEST_SKIP() << "no fanotify permission events (CAP_SYS_ADMIN)";
  ASSERT_EQ(fanotify_mark(gate, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD,
                          (tree + "/" + first).c_str()),
            0);
  int done[2];
  ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
  int deleted = 0;
  std::thread deleter([&] {
    pollfd ready[] = {{gate, POLLIN, 0}, {done[0], POLLIN, 0}};
    alignas(fanotify_event_metadata) char buffer[4096];
    while (poll(ready, 2, -1) > 0 && !(ready[1].revents & POLLIN)) {
      ssize_t n = read(gate, buffer, sizeof buffer);
      for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
           FAN_EVENT_OK(event, n); event = FAN_EVENT_NEXT(event, n)) {
        for (const std::string& name : later) {
          deleted += unlink((tree + "/" + name).c_str()) == 0;
        }
        fanotify_response answer{event->fd, FAN_ALLOW};
        EXPECT_EQ(write(gate, &answer, sizeof answer),
                  static_cast<ssize_t>(sizeof answer));
        close(event->fd);
      }
    }
  });
  EXPECT_TRUE(CreateToolHost()->RemoveTree(tree));
  EXPECT_EQ(write(done[1], "", 1), 1);
  deleter.join();
  close(done[0]);
  close(done[1]);
  close(gate);
  EXPECT_EQ(deleted, static_cast<int>(later.size())) << "deleted before their turn";
  EXPECT_FALSE(dir.Exists("tree"));
}

// What a program run to a bound starts is ended with it at the bound: the
// whole process group, not the program alone. The test takes in the
// orphans of what it runs (a subreaper), so that it may tell how the
// program's own child ended: by the group's SIGKILL, the status a SIGTERM
// sent once RunBounded returned no longer changes.
TEST(PosixToolHostTest, RunBoundedEndsAllTheProgramStartedAtTheBound) {
  TempDir dir;
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // The child's number appears whole, under its name at once; a program
  // that a loaded machine kept from noting it within the bound is run again
  // with twice the bound.
  const std::vector<std::string> arguments = {
      "-c", "sleep 600 & echo $! > \"$0.part\"; mv \"$0.part\" \"$0\"; wait",
      dir.path() + "/child"};
  std::unique_ptr<ToolHost> host = CreateToolHost();
  for (int seconds = 1; seconds <= 32 && !dir.Exists("child"); seconds *= 2) {
    EXPECT_FALSE(host->RunBounded("/bin/sh", arguments, seconds).status);
  }
  pid_t child = dir.Exists("child") ? std::stoi(dir.Read("child")) : -1;
  int status = 0;
  bool reaped = child > 0 && kill(child, SIGTERM) == 0 &&
                waitpid(child, &status, 0) == child;
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_TRUE(reaped) << "the program's child, " << child;
  EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : -1, SIGKILL)
      << "the signal that ended it (wait status " << status << ")";
}

}  // namespace
}  // namespace kestron
