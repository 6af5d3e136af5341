// The contract of the tools' host (platform/tool_host.h), for every host:
// each platform's own test file runs these on its host.
#include <gtest/gtest.h>

#include <string>

#include "platform/memory/memory_platform.h"
#include "platform/memory/memory_tool_host.h"
#include "platform/platform_contract.h"

namespace kestron {
namespace {

// The checks after the change of directory are EXPECTs, so a failed one still reaches the line
// that goes back to `before`. `here` is the host's own spelling of the directory, against which
// the later answers are compared.
TEST_P(ToolHostContractTest, WholePathTakesTheCurrentDirectoryAndDropsDotComponents) {
  scratch().MakeDirectory("a/b");
  const std::string before = host().CurrentDirectory();
  ASSERT_TRUE(host().ChangeDirectory(Path("a")));
  const std::string here = host().CurrentDirectory();
  const char sep = host().Separator();
  // The "." goes and "c/.." cancels out, which leaves b and d, joined by the host's separator
  // whatever slash was given. No directory c was made, so the answer must not depend on one.
  EXPECT_EQ(host().WholePath("b/./c/../d"), here + sep + "b" + sep + "d");
  EXPECT_EQ(host().WholePath("b/new.zip", false), here + sep + "b" + sep + "new.zip");
  EXPECT_EQ(host().WholePath(here + sep + ".." + sep + "a"), here);
  // A directory that is not there is not entered.
  EXPECT_FALSE(host().ChangeDirectory(Path("missing")));
  EXPECT_EQ(host().CurrentDirectory(), here);
  // On a real host the current directory belongs to the whole process, so one left changed would
  // carry over into later tests.
  EXPECT_TRUE(host().ChangeDirectory(before));
}

TEST_P(ToolHostContractTest, PrivateDirectoriesAreNewAndRemoveTreeLeavesNothing) {
  std::optional<FileStatus> temporary = platform().StatFile(host().TemporaryDirectory());
  ASSERT_TRUE(temporary) << host().TemporaryDirectory();
  EXPECT_EQ(temporary->kind, FileKind::kDirectory);

  const char sep = host().Separator();
  // The same parent and prefix are given twice: the second call must find a new name, not hand
  // back the first directory.
  std::optional<std::string> one = host().MakePrivateDirectory(scratch().root(), "kestron-try");
  std::optional<std::string> two = host().MakePrivateDirectory(scratch().root(), "kestron-try");
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two);
  // `rfind(prefix, 0) == 0` asks whether the string starts with the prefix; the host chooses what
  // follows "kestron-try".
  EXPECT_EQ(one->rfind(host().WholePath(scratch().root()) + sep + "kestron-try", 0), 0u) << *one;
  ASSERT_TRUE(platform().MakeDirectory(*one + sep + "inner"));
  std::unique_ptr<File> file =
      platform().OpenFile(*one + sep + "inner" + sep + "left.dat", OpenMode::kWrite);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Write("x", 1));
  // Closes the file before its tree is removed, since not every system deletes a file that is
  // still open.
  file.reset();

  EXPECT_TRUE(host().RemoveTree(*one));
  EXPECT_FALSE(platform().StatFile(*one));
  EXPECT_TRUE(platform().StatFile(*two)) << "only the tree asked for goes";
  EXPECT_TRUE(host().RemoveTree(*one)) << "nothing there is nothing left";
  EXPECT_TRUE(host().RemoveTree(*two));
  EXPECT_FALSE(host().MakePrivateDirectory(Path("missing"), "kestron-try"));
}

// A directory of the program's name is no program; an empty entry is the
// current directory.
TEST_P(ToolHostContractTest, FindOnPathTakesTheFirstDirectoryThatHasTheProgram) {
  for (const char* dir : {"one", "two", "three"}) scratch().MakeDirectory(dir);
  const std::string name = scratch().MakeProgram("two/tool");
  scratch().MakeProgram("three/tool");
  // `name` is what MakeProgram says to search for, so this directory in "one" has just the name
  // looked up, and the search must pass over it to reach "two".
  scratch().MakeDirectory("one/" + name);
  const char list = host().Separator() == '/' ? ':' : ';';
  std::optional<std::string> found =
      host().FindOnPath(name, Path("one") + list + Path("two") + list + Path("three"));
  ASSERT_TRUE(found);
  // Only the directory is compared, as a host may add an extension to the file's name: the memory
  // scratch stores "two/tool" as tool.EXE.
  EXPECT_EQ(found->rfind(Path("two") + host().Separator(), 0), 0u) << *found;
  EXPECT_FALSE(host().FindOnPath(name, Path("one")));
  EXPECT_FALSE(host().FindOnPath(name, ""));
  const std::string before = host().CurrentDirectory();
  ASSERT_TRUE(host().ChangeDirectory(Path("two")));
  const std::string here = host().CurrentDirectory();
  // Two separators in a row make an empty entry between "one" and "three". With "two" as the
  // current directory, its program must be found ahead of the one in "three".
  found = host().FindOnPath(name, Path("one") + list + list + Path("three"));
  // The program may be found under a relative name, so it is made whole before the current
  // directory changes back.
  const std::string whole = found ? host().WholePath(*found) : "nothing";
  EXPECT_TRUE(host().ChangeDirectory(before));
  EXPECT_EQ(whole.rfind(here + host().Separator(), 0), 0u) << whole;
}

TEST_P(ToolHostContractTest, RunBoundedGivesTheStatusAndWhatTheProgramWrote) {
  Command speaker = scratch().Speaker("hello", 3);
  BoundedRun run = host().RunBounded(speaker.program, speaker.arguments, 60);
  ASSERT_TRUE(run.status);
  EXPECT_EQ(*run.status, 3);
  // Searched for, not compared whole, because a speaker may end its line in its own way; the
  // memory one adds "\r\n".
  EXPECT_NE(run.output.find("hello"), std::string::npos) << run.output;
  // Still running at the bound: ended, and no status.
  Command sleeper = scratch().Sleeper();
  EXPECT_FALSE(host().RunBounded(sleeper.program, sleeper.arguments, 1).status);
  // Never started: no status.
  EXPECT_FALSE(host().RunBounded(Path("no-such-program"), {}, 5).status);
}

TEST_P(ToolHostContractTest, ADetachedProgramRunsOnItsOwnAndEnds) {
  Command speaker = scratch().Speaker("detached", 0);
  std::unique_ptr<DetachedProcess> process =
      host().StartDetached(speaker.program, speaker.arguments);
  ASSERT_TRUE(process);
  scratch().LetEnd();
  bool ended = false;
  // Asks up to 3000 times, 20 ms apart, so a process that never ends fails the test after about a
  // minute instead of hanging it.
  for (int i = 0; i < 3000 && !(ended = process->Ended()); ++i) platform().Pause(20);
  EXPECT_TRUE(ended);
}

TEST_P(ToolHostContractTest, ShortPathIsNothingOrANameWithoutBlanksOfTheSameFile) {
  scratch().MakeDirectory("long name");
  const std::string path = Path("long name/some file.zip");
  std::unique_ptr<File> file = platform().OpenFile(path, OpenMode::kWrite);
  ASSERT_TRUE(file);
  file.reset();
  EXPECT_FALSE(host().ShortPath(Path("long name/not there.zip")));
  // A host without short names may give nothing, which passes; a name that is given must have no
  // blank and lead to the same file.
  if (std::optional<std::string> shortPath = host().ShortPath(path)) {
    EXPECT_EQ(shortPath->find(' '), std::string::npos) << *shortPath;
    EXPECT_EQ(platform().IdentifyFile(*shortPath), platform().IdentifyFile(path));
  }
}

TEST_P(ToolHostContractTest, ThisProgramIsThereAndItsClockOnlyRunsForward) {
  std::optional<FileStatus> self = platform().StatFile(host().ThisProgram());
  ASSERT_TRUE(self) << host().ThisProgram();
  EXPECT_EQ(self->kind, FileKind::kFile);
  // Not beside it: the name for the system to find.
  EXPECT_EQ(host().ProgramBeside("no-such-kestron-tool").rfind("no-such-kestron-tool", 0), 0u);
  EXPECT_GT(host().ProcessNumber(), 0);
  int64_t first = host().SteadyMilliseconds();
  platform().Pause(5);
  // Equal readings pass, since a coarse clock may not advance within a 5 ms pause.
  EXPECT_GE(host().SteadyMilliseconds(), first);
}

// The memory host: a scratch directory on a memory platform, programs
// that give what was set for them.
class MemoryToolScratch : public ToolScratch {
 public:
  MemoryToolScratch() {
    memory_.PutDirectory(kRoot);
    memory_.PutDirectory("C:\\TEMP");
    // The test of ThisProgram looks this file up on the platform, so it has to exist there.
    memory_.Put(host_.ThisProgram(), "MZ");
  }
  ToolHost& host() override { return host_; }
  Platform& platform() override { return memory_; }
  std::string root() override { return kRoot; }
  void MakeDirectory(const std::string& relative) override {
    memory_.PutDirectory(root() + "\\" + relative);
  }
  std::string MakeProgram(const std::string& relative) override {
    memory_.Put(root() + "\\" + relative + ".EXE", "MZ");
    // "two/tool" gives "tool". Without a slash, npos + 1 wraps to 0 and the whole name is
    // returned.
    return relative.substr(relative.rfind('/') + 1);
  }
  Command Speaker(const std::string& text, int status) override {
    const std::string program = "C:\\BIN\\SPEAKER.EXE";
    host_.SetRun(program, BoundedRun{status, text + "\r\n"});
    return {program, {}};
  }
  // No run is set for this program, unlike the speaker's; the bounded run of it must come back
  // without a status.
  Command Sleeper() override { return {"C:\\BIN\\SLEEPER.EXE", {}}; }
  void LetEnd() override {
    for (MemoryToolHost::Started& started : host_.started()) started.ended = true;
  }

 private:
  static constexpr char kRoot[] = "C:\\SCRATCH";
  MemoryPlatform memory_;
  // Built from `memory_`, so it must stay declared after it: members are constructed in the order
  // of declaration and destroyed in reverse.
  MemoryToolHost host_{memory_};
};

INSTANTIATE_TEST_SUITE_P(Memory, ToolHostContractTest,
                         ::testing::Values(ToolScratchOf<MemoryToolScratch>(
                             "MemoryToolHost")));

}  // namespace
}  // namespace kestron
