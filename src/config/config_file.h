// kestron.cfg: fourteen lines, each with a fixed meaning by its position.
#ifndef KESTRON_CONFIG_CONFIG_FILE_H_
#define KESTRON_CONFIG_CONFIG_FILE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "common/work_dir.h"
#include "platform/platform.h"

namespace kestron {

inline constexpr char kDefaultNoDescriptionText[] = "No file_id.diz found!";
inline constexpr char kDefaultCorruptText[] = "File is corrupt";
inline constexpr char kDefaultUnknownTypeText[] = "Unknown fileformat!";

// Read sizes of the configuration lines (a read of size n takes at most
// n - 1 characters).
inline constexpr size_t kConfigLineReadSize = 255;
inline constexpr size_t kConfigTextReadSize = 200;  // lines 4 to 7
inline constexpr int kConfigLineCount = 14;

enum class ScanSetting { kRequired, kOptional, kOff };

// "required", "optional", "off"
const char* ScanSettingName(ScanSetting scan);

struct Settings {
  bool holdDamaged = false;    // hold-damaged = yes|no
  bool holdUnchecked = false;  // hold-unchecked = yes|no
  ScanSetting scan = ScanSetting::kOptional;  // scan = required|optional|off
};

struct CheckerConfig {
  int32_t firstNode = 0;
  int32_t lastNode = 0;
  std::string noDescriptionText = kDefaultNoDescriptionText;
  std::string corruptText = kDefaultCorruptText;
  std::string unknownTypeText = kDefaultUnknownTypeText;
  bool swapDateOrder = false;
  bool writeUploaderLine = false;
  bool writeCustomLine = false;
  std::string customText;
  bool writeNodeStamp = false;
  std::string filterChars;  // line 13 as read, its line end included
  int32_t filterPercent = 0;
  Settings settings;
};

// Opens the work directory's kestron.cfg for reading. Returns nullptr when
// it cannot be opened (or its name would be too long).
std::unique_ptr<File> OpenConfigFile(Platform& platform,
                                     const WorkDir& workDir);

// Reads the fourteen lines of `file` into `config` and closes the file.
// The three message texts keep whatever `config` held when their lines are
// missing; every other missing line reads as an empty line.
void ReadConfigFile(File& file, CheckerConfig& config);

}  // namespace kestron

#endif  // KESTRON_CONFIG_CONFIG_FILE_H_
