/*
 * Runs the job reader and the wait loop on a temporary work directory, with a fake platform that
 * logs opens, deletes and pauses and keeps its own clock. The reader tests settle what counts as a
 * complete job file. The wait tests settle which node is taken, when polling gives up and when the
 * marker goes, with files scheduled to appear between two polls.
 */
#include "intake/job_polling.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "support/work_dir_of.h"

namespace kestron {
namespace {

using Strings = std::vector<std::string>;

class JobPollingTest : public ::testing::Test {
 protected:
  std::vector<std::string> Pauses() const { return fake.Log("pause"); }
  TempDir dir;
  FakePlatform fake;
  bool giveUp = false;
};

TEST_F(JobPollingTest, ReadsNameAndNumbersWithCrLf) {
  dir.Write("INFO.3", "TEST USER\r\n5\r\n9\r\n");
  std::optional<JobInfo> job = ReadJobInfo(fake, WorkDirOf(dir.work()), 3);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->node, 3);
  EXPECT_EQ(job->uploaderName, "TEST USER\n");
  EXPECT_EQ(job->firstUpload, 5);
  EXPECT_EQ(job->lastUpload, 9);
  EXPECT_TRUE(dir.Exists("INFO.3")) << "a poll leaves the file in place";
}

TEST_F(JobPollingTest, NameLineIsReadTwentyNineCharactersAtATime) {
  std::string name28(28, 'n');
  dir.Write("info.1", name28 + "\n1\n2\n");
  std::optional<JobInfo> job = ReadJobInfo(fake, WorkDirOf(dir.work()), 1);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->uploaderName, name28 + "\n");

  // A name of 40 characters: the rest of it is taken as line 2.
  dir.Write("info.1", std::string(29, 'a') + "12345678901\n7\n8\n");
  job = ReadJobInfo(fake, WorkDirOf(dir.work()), 1);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->uploaderName, std::string(29, 'a'));
  // The leftover 12345678901 is above the 32-bit maximum; 7 then becomes the third line and 8 is
  // not used.
  EXPECT_EQ(job->firstUpload, 2147483647) << "clamped";
  EXPECT_EQ(job->lastUpload, 7);
}

TEST_F(JobPollingTest, AFileOfFewerThanThreeLinesIsNoJobYet) {
  // In the last case Ctrl-Z ends the text before the 2, leaving two lines. The literal is split
  // because the 2 would otherwise join the hex escape.
  for (const char* partial : {"", "NAME\n", "NAME\n1\n", "NAME\n1\n\x1a" "2\n"}) {
    dir.Write("Info.2", partial);
    EXPECT_FALSE(ReadJobInfo(fake, WorkDirOf(dir.work()), 2)) << partial;
  }
  dir.Write("Info.2", "NAME\n1\n2");  // a last line without line end is a line
  EXPECT_TRUE(ReadJobInfo(fake, WorkDirOf(dir.work()), 2));
}

TEST_F(JobPollingTest, WaitTakesTheLowestNodeAtOnce) {
  dir.Write("INFO.2", "A\n1\n1\n");
  dir.Write("INFO.4", "B\n1\n1\n");
  dir.Write("INFO.9", "C\n1\n1\n");
  std::optional<JobInfo> job = WaitForJob(fake, WorkDirOf(dir.work()), 1, 4, giveUp);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->node, 2);
  EXPECT_FALSE(giveUp);
  EXPECT_TRUE(Pauses().empty());
  // The search stops at node 2, so node 4 is not opened.
  EXPECT_EQ(fake.Log("open"),
            (Strings{"open r " + dir.work() + "Info.1 fail",
                     "open r " + dir.work() + "Info.2 ok"}));
}

TEST_F(JobPollingTest, GivesUpAtTheSixthPollAndDeletesTheMarker) {
  dir.Write("wait.dat", "");
  std::optional<JobInfo> job = WaitForJob(fake, WorkDirOf(dir.work()), 1, 2, giveUp);
  EXPECT_FALSE(job);
  EXPECT_TRUE(giveUp);
  EXPECT_FALSE(dir.Exists("wait.dat"));
  // Polls fall at 0, 10000 and so on up to 50000: six polls with five pauses between them.
  EXPECT_EQ(Pauses(), Strings(5, "pause 10000"));
  EXPECT_EQ(fake.now, 50000);
  // Twelve polls of two nodes; the marker goes right after the sixth.
  std::vector<std::string> log = fake.Log("open delete");
  // Six polls of two nodes are entries 0 to 11, the delete is entry 12, and 12 more opens follow.
  ASSERT_EQ(log.size(), 25u);
  EXPECT_EQ(log[12], "delete " + dir.work() + "wait.dat");
  EXPECT_EQ(fake.Log("open").size(), 24u);
}

TEST_F(JobPollingTest, FirstNodeAboveLastOpensNothing) {
  EXPECT_FALSE(WaitForJob(fake, WorkDirOf(dir.work()), 5, 4, giveUp));
  EXPECT_TRUE(fake.Log("open").empty());
  EXPECT_EQ(fake.now, 50000);
}

TEST_F(JobPollingTest, JobWrittenDuringTheWaitIsFoundAtTheNextPoll) {
  fake.At(25000, [&] { dir.Write("INFO.1", "LATE\n3\n4\n"); });
  std::optional<JobInfo> job = WaitForJob(fake, WorkDirOf(dir.work()), 1, 1, giveUp);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->firstUpload, 3);
  EXPECT_EQ(fake.now, 30000) << "the fourth poll";
}

TEST_F(JobPollingTest, JobSeenFromTheSixthPollIsLeftForTheNextStart) {
  dir.Write("wait.dat", "");
  // The fifth poll is at 40000, so the sixth, at 50000, is the first that can see this file.
  fake.At(45000, [&] { dir.Write("INFO.1", "LATE\n1\n1\n"); });
  EXPECT_FALSE(WaitForJob(fake, WorkDirOf(dir.work()), 1, 1, giveUp));
  EXPECT_TRUE(giveUp);
  EXPECT_TRUE(dir.Exists("INFO.1"));
  EXPECT_FALSE(dir.Listed("wait.dat"));
}

TEST_F(JobPollingTest, WaitMarkerIsCreatedEmpty) {
  dir.Write("WAIT.DAT", "old");
  CreateWaitMarker(fake, WorkDirOf(dir.work()));
  EXPECT_EQ(dir.Read("WAIT.DAT"), "") << "an existing case variant is emptied";
  EXPECT_FALSE(dir.Listed("wait.dat"));
}

}  // namespace
}  // namespace kestron
