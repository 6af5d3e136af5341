/*
 * Runs a test's steps without root's rights by forking a child that becomes nobody, and carries
 * the child's failed assertions back to the test. They travel as text through a pipe, since what
 * gtest records in the child's memory never reaches the parent. The parent reads to the end of the
 * pipe, reaps the child, then raises each failure again. A root test first hands over the files
 * its body changes, as the child cannot take them itself.
 */
#include "support/unprivileged.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <sstream>

namespace kestron {

namespace {

struct User {
  uid_t uid;
  gid_t gid;
};

User Nobody() {
  const passwd* entry = getpwnam("nobody");
  return entry ? User{entry->pw_uid, entry->pw_gid} : User{65534, 65534};
}

// Whether `user` may pass through the directory of status `st`.
bool Searchable(const struct stat& st, const User& user) {
  // The first class that matches decides alone, as in the kernel: mode 0705 keeps out a member of
  // the directory's group though others may pass.
  if (st.st_uid == user.uid) return st.st_mode & S_IXUSR;
  if (st.st_gid == user.gid) return st.st_mode & S_IXGRP;
  return st.st_mode & S_IXOTH;
}

// A failure as the child hands it to the test: a line "LINE FILE-SIZE
// MESSAGE-SIZE", then the file's name and the message.
void AddFailure(std::string& report, const char* file, int line,
                const std::string& message) {
  const std::string name = file ? file : __FILE__;
  report += std::to_string(line) + ' ' + std::to_string(name.size()) + ' ' +
            std::to_string(message.size()) + '\n' + name + message;
}

// The failures the child handed over, made the calling test's; whether the
// report was whole.
bool ReportFailures(const std::string& report) {
  std::istringstream in(report);
  for (;;) {
    int line = 0;
    size_t nameSize = 0, messageSize = 0;
    // Running out of text between two records is the proper end, so an empty report is whole;
    // anything else here is not a number.
    if (!(in >> line)) return in.eof();
    if (!(in >> nameSize >> messageSize) || in.get() != '\n') return false;
    std::string name(nameSize, '\0'), message(messageSize, '\0');
    if (!in.read(name.data(), static_cast<std::streamsize>(nameSize)) ||
        !in.read(message.data(), static_cast<std::streamsize>(messageSize))) {
      return false;
    }
    ADD_FAILURE_AT(name.c_str(), line) << "(run as nobody) " << message;
  }
}

// In the child: becomes nobody, runs `body` with its assertions caught, and
// writes what failed into `fd`.
[[noreturn]] void RunInChild(const std::function<void()>& body, int fd) {
  std::string report;
  const User nobody = Nobody();
  // The user goes last: once setuid has given up root, the groups could no longer be changed.
  if (setgroups(0, nullptr) != 0 || setgid(nobody.gid) != 0 ||
      setuid(nobody.uid) != 0) {
    AddFailure(report, __FILE__, __LINE__,
               std::string("cannot become nobody: ") + std::strerror(errno));
  } else {
    ::testing::TestPartResultArray results;
    {
      ::testing::ScopedFakeTestPartResultReporter caught(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS,
          &results);
      try {
        body();
      } catch (const std::exception& error) {
        AddFailure(report, __FILE__, __LINE__, std::string("threw: ") + error.what());
      } catch (...) {
        AddFailure(report, __FILE__, __LINE__, "threw");
      }
    }
    for (int i = 0; i < results.size(); ++i) {
      const ::testing::TestPartResult& result = results.GetTestPartResult(i);
      if (result.failed()) {
        AddFailure(report, result.file_name(), result.line_number(), result.message());
      }
    }
  }
  for (size_t at = 0; at < report.size();) {
    ssize_t n = write(fd, report.data() + at, report.size() - at);
    if (n < 0 && errno == EINTR) continue;
    // The exit status tells the parent that the report was not handed over.
    if (n <= 0) _exit(1);
    at += static_cast<size_t>(n);
  }
  // Neither the test program's exit handlers nor its buffers: they are the
  // test's.
  _exit(0);
}

}  // namespace

void RunAsUnprivileged(const std::function<void()>& body) {
  if (geteuid() != 0) {
    body();
    return;
  }
  int ends[2];
  // Close-on-exec keeps a program started by the body from holding the write end open, which would
  // delay the parent's end of file.
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  // What the test has written so far goes out once, not again from the child.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    RunInChild(body, ends[1]);
  }
  // While the parent held its own write end, the read loop below would never see the end.
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    FAIL() << "no child to run as nobody: " << std::strerror(errno);
  }
  std::string report;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(ends[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    report.append(buffer, static_cast<size_t>(n));
  }
  close(ends[0]);
  int status = 0;
  // Waiting comes after reading: a child whose report overfills the pipe blocks until it is read.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const bool whole = ReportFailures(report);
  if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the steps run as nobody ended before they were done "
                  << "(wait status " << status << ")";
  }
}

void GiveToUnprivileged(const std::string& path) {
  if (geteuid() != 0) return;
  const User nobody = Nobody();
  auto give = [&](const std::filesystem::path& file) {
    EXPECT_EQ(lchown(file.c_str(), nobody.uid, nobody.gid), 0)
        << file << ": " << std::strerror(errno);
  };
  give(path);
  std::error_code error;
  // The link's own status is asked for, so a link to a directory is not walked.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error)) {
      give(entry.path());
    }
  }
  std::filesystem::path above = std::filesystem::absolute(path);
  // For /tmp/a/b this checks /tmp/a, /tmp and then /, which has no relative path and ends the
  // loop.
  do {
    above = above.parent_path();
    struct stat st;
    EXPECT_TRUE(stat(above.c_str(), &st) == 0 && Searchable(st, nobody))
        << "nobody cannot reach " << path << ": " << above
        << " keeps other users out (a TMPDIR of root's own?)";
  } while (above.has_relative_path());
}

}  // namespace kestron
