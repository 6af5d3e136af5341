// The job control file INFO.<node> through which the board hands over a
// node's batch of uploads, and the wait marker that tells the board a
// checker takes jobs.
//
// The file holds three lines: the uploader's name, and the first and last
// upload number of the batch, which name its upload records.
#ifndef KESTRON_BOARD_JOB_CONTROL_H_
#define KESTRON_BOARD_JOB_CONTROL_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "board/work_dir.h"
#include "platform/platform.h"

namespace kestron {

// The longest uploader name the name line holds whole: a read takes 29
// characters, the line end among them.
inline constexpr size_t kMaxUploaderName = 28;

// Read sizes of the job control file's lines.
inline constexpr size_t kUploaderNameReadSize = kMaxUploaderName + 2;  // 29 characters
inline constexpr size_t kJobNumberReadSize = 255;  // 254 characters

// A handshake file as the checker read it. Its identity then (nothing when
// it could not be told) tells it at the clean-up from a file that the board
// has made anew under its name.
struct FileAsRead {
  std::optional<FileIdentity> identity;
};

struct JobInfo {
  int32_t node = 0;
  std::string uploaderName;  // line 1 as read, its line end included
  int32_t firstUpload = 0;
  int32_t lastUpload = 0;
  // The job control file as read, and the upload records that were read
  // for the job, by number: the clean-up deletes no other file.
  FileAsRead controlFile;
  std::map<int32_t, FileAsRead> recordsRead;
};

// The wait marker "wait.dat": there while a checker takes jobs.
std::optional<std::string> WaitMarker(const WorkDir& workDir);

// The checker's lock "kestron.lock": held by the one checker that runs on
// the work directory, from its start to its end. Beside the wait marker,
// it tells the tools whether a checker takes jobs.
std::optional<std::string> LockFile(const WorkDir& workDir);

// A node's job control file "INFO.<node>", as the board writes it and the
// clean-up deletes it, and as polling opens it ("Info.<node>"): one file,
// the letter case aside.
std::optional<std::string> JobControlFile(const WorkDir& workDir,
                                          int32_t node);
std::optional<std::string> JobControlFileAsPolled(const WorkDir& workDir,
                                                  int32_t node);

// Creates the wait marker empty (an existing one is emptied).
void CreateWaitMarker(Platform& platform, const WorkDir& workDir);

// Deletes the wait marker: no checker takes jobs any more.
void RemoveWaitMarker(Platform& platform, const WorkDir& workDir);

// Reads the node's job control file. Nothing when it cannot be opened or
// holds fewer than three lines (it may still be being written).
std::optional<JobInfo> ReadJobInfo(Platform& platform, const WorkDir& workDir,
                                   int32_t node);

// The job control file's text as the board writes it, each line ending in
// CR LF: `uploader` (at most kMaxUploaderName characters, no line end), then
// the first and last upload number.
std::string JobInfoText(std::string_view uploader, int32_t firstUpload,
                        int32_t lastUpload);

}  // namespace kestron

#endif  // KESTRON_BOARD_JOB_CONTROL_H_
