// The contract of platform.h as one set of tests for every platform. The
// tests are in platform_contract_test.cc; each platform's own test file
// runs them on its platform with INSTANTIATE_TEST_SUITE_P.
#ifndef KESTRON_TESTS_PLATFORM_CONTRACT_H_
#define KESTRON_TESTS_PLATFORM_CONTRACT_H_

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/tool_host.h"
#include "support/temp_dir.h"

namespace kestron {

// A platform under test with an empty directory of its own to work in.
class Scratch {
 public:
  virtual ~Scratch() = default;
  virtual Platform& platform() = 0;
  // The directory as the board names it, without a trailing backslash.
  virtual std::string root() const = 0;
  // Makes the directory `relative` (backslashes between its parts) in it.
  virtual void MakeDirectory(const std::string& relative) = 0;
};

// What a contract test runs on: a name for its test names, and how to make
// the platform with its scratch directory.
struct PlatformUnderTest {
  const char* name;
  std::unique_ptr<Scratch> (*make)();
};

inline void PrintTo(const PlatformUnderTest& platform, std::ostream* out) {
  *out << platform.name;
}

// A real temporary directory, reached through a platform of type P.
template <typename P>
class TempDirScratch : public Scratch {
 public:
  Platform& platform() override { return platform_; }
  std::string root() const override { return dir_.path(); }
  void MakeDirectory(const std::string& relative) override {
    std::string path = relative;
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    dir_.MakeDir(path);
  }

 private:
  TempDir dir_;
  P platform_;
};

template <typename S>
PlatformUnderTest ScratchOf(const char* name) {
  return {name, [] { return std::unique_ptr<Scratch>(std::make_unique<S>()); }};
}

class PlatformContractTest
    : public ::testing::TestWithParam<PlatformUnderTest> {
 protected:
  void SetUp() override { scratch_ = GetParam().make(); }

  Platform& platform() { return scratch_->platform(); }
  // The scratch directory as the board names it, without a backslash.
  std::string Root() const { return scratch_->root(); }
  // The board name of `relative` (backslashes between its parts) in the
  // scratch directory; "" names the directory itself, with a backslash.
  std::string Name(const std::string& relative) const {
    return scratch_->root() + "\\" + relative;
  }
  void MakeDirectory(const std::string& relative) {
    scratch_->MakeDirectory(relative);
  }
  // Writes `content` as the file `relative`, through the platform.
  void Put(const std::string& relative, const std::string& content);
  // The whole content of the file `relative`; nothing when it cannot be
  // opened or read.
  std::optional<std::string> Content(const std::string& relative);
  // The entries of the directory `relative`, sorted.
  std::vector<std::string> Listing(const std::string& relative);

 private:
  std::unique_ptr<Scratch> scratch_;
};

// A notice for RenameFileNoting that keeps each copy's name in `told` and
// checks that the copy is there, under the identity told, when it is told.
inline Platform::CopyNotice RecordCopies(Platform& platform,
                                         std::vector<std::string>& told) {
  return [&platform, &told](const std::string& temporary,
                            const FileIdentity& identity) {
    told.push_back(temporary);
    std::optional<FileIdentity> there = platform.IdentifyFile(temporary);
    ASSERT_TRUE(there) << temporary;
    EXPECT_EQ(there->volume, identity.volume);
    EXPECT_EQ(there->index, identity.index);
  };
}

// The contract of tool_host.h, in the same way: the tests are in
// tool_host_contract_test.cc.

// A program with its arguments, as ToolHost starts one.
struct Command {
  std::string program;
  std::vector<std::string> arguments;
};

// A tools' host under test, the platform of its system, and an empty
// directory of their own.
class ToolScratch {
 public:
  virtual ~ToolScratch() = default;
  virtual ToolHost& host() = 0;
  virtual Platform& platform() = 0;
  // The directory, whole, in the system's form, without a trailing
  // separator.
  virtual std::string root() = 0;
  // Makes the directory `relative` ("/" between its parts) in it.
  virtual void MakeDirectory(const std::string& relative) = 0;
  // Makes `relative` a file there that may be run, and gives the name
  // FindOnPath finds it by (on Windows without its ".exe").
  virtual std::string MakeProgram(const std::string& relative) = 0;
  // A program that writes `text` to its standard output and ends with
  // `status`.
  virtual Command Speaker(const std::string& text, int status) = 0;
  // A program that runs for a minute.
  virtual Command Sleeper() = 0;
  // Lets what was started detached end (the memory host's processes end
  // when told).
  virtual void LetEnd() {}
};

// A real temporary directory, with the host of this system and its
// platform of type P; the system's own test file gives its programs.
template <typename P>
class TempDirToolScratch : public ToolScratch {
 public:
  ToolHost& host() override { return *host_; }
  Platform& platform() override { return platform_; }
  std::string root() override { return dir_.path(); }
  void MakeDirectory(const std::string& relative) override { dir_.MakeDir(relative); }

 protected:
  TempDir dir_;

 private:
  P platform_;
  std::unique_ptr<ToolHost> host_ = CreateToolHost();
};

struct ToolHostUnderTest {
  const char* name;
  std::unique_ptr<ToolScratch> (*make)();
};

inline void PrintTo(const ToolHostUnderTest& host, std::ostream* out) {
  *out << host.name;
}

template <typename S>
ToolHostUnderTest ToolScratchOf(const char* name) {
  return {name, [] { return std::unique_ptr<ToolScratch>(std::make_unique<S>()); }};
}

class ToolHostContractTest : public ::testing::TestWithParam<ToolHostUnderTest> {
 protected:
  void SetUp() override { scratch_ = GetParam().make(); }
  ToolHost& host() { return scratch_->host(); }
  Platform& platform() { return scratch_->platform(); }
  ToolScratch& scratch() { return *scratch_; }
  // `relative` ("/" between parts) in the scratch directory, whole.
  std::string Path(const std::string& relative) {
    std::string path = scratch_->root() + host().Separator() + relative;
    for (char& c : path) {
      if (c == '/') c = host().Separator();
    }
    return path;
  }

 private:
  std::unique_ptr<ToolScratch> scratch_;
};

}  // namespace kestron

#endif  // KESTRON_TESTS_PLATFORM_CONTRACT_H_
