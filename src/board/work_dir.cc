#include "board/work_dir.h"

#include <limits>

#include "board/node_dir.h"
#include "board/upload_record.h"
#include "common/bounded_format.h"

namespace kestron {

namespace {

std::optional<std::string> FormatName(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Formats a name: at most kMaxNameLength characters.
std::optional<std::string> FormatName(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::optional<std::string> out = VBoundedFormat(kMaxNameLength, format, args);
  va_end(args);
  return out;
}

// Views are not NUL-terminated: each part is handed to the format as text
// of its own.
std::string Text(std::string_view part) { return std::string(part); }

}  // namespace

std::optional<WorkDir> WorkDir::FromParameter(std::string parameter) {
  if (parameter.empty() || parameter.back() != '\\') parameter.push_back('\\');
  WorkDir dir(std::move(parameter));
  if (!dir.ConfigFile() || !dir.WaitMarker() || !dir.UploaderFile() ||
      !dir.LogFile() || !dir.OldLogFile() || !dir.LockFile() ||
      !dir.MoveNote()) {
    return std::nullopt;
  }
  return dir;
}

bool WorkDir::HoldsNodes(int32_t firstNode, int32_t lastNode,
                         std::optional<size_t> batchLineLimit) const {
  if (firstNode > lastNode) return true;
  // A number's text is the wider the further it lies from zero, so the
  // range's ends have its widest names.
  constexpr int32_t kWidestUpload = std::numeric_limits<int32_t>::min();
  const std::string widestType(kMaxArchiveType, 'Z');
  for (int32_t node : {firstNode, lastNode}) {
    std::optional<std::string> copy = UploadCopy(node, widestType);
    std::optional<CheckBatchCall> call = CheckBatch(widestType, node);
    if (!JobControlFile(node) || !JobControlFileAsPolled(node) ||
        !UploadRecord(node, kWidestUpload) ||
        !NodeFile(node, kDescriptionFileName) ||
        !NodeFile(node, kCorruptMarkerName) ||
        !NodeFile(node, kInfectedMarkerName) || !copy || !call) {
      return false;
    }
    // The line as the platform composes it: the three, a blank between.
    size_t line =
        call->batch.size() + 1 + copy->size() + 1 + call->nodeDir.size();
    if (batchLineLimit && line > *batchLineLimit) return false;
  }
  return true;
}

std::optional<std::string> WorkDir::Name(std::string_view leaf) const {
  if (text_.size() + leaf.size() > kMaxNameLength) return std::nullopt;
  return text_ + std::string(leaf);
}

std::optional<std::string> WorkDir::ConfigFile() const {
  return FormatName("%skestron.cfg", text_.c_str());
}

std::optional<std::string> WorkDir::WaitMarker() const {
  return FormatName("%swait.dat", text_.c_str());
}

std::optional<std::string> WorkDir::JobControlFile(int32_t node) const {
  return FormatName("%sINFO.%d", text_.c_str(), node);
}

std::optional<std::string> WorkDir::JobControlFileAsPolled(
    int32_t node) const {
  return FormatName("%sInfo.%d", text_.c_str(), node);
}

std::optional<std::string> WorkDir::UploadRecord(int32_t node,
                                                 int32_t upload) const {
  return FormatName("%sFILE%d.%d", text_.c_str(), node, upload);
}

std::optional<std::string> WorkDir::NodeDir(int32_t node) const {
  return FormatName("%s%d\\", text_.c_str(), node);
}

std::optional<std::string> WorkDir::NodeFile(int32_t node,
                                             std::string_view leaf) const {
  return FormatName("%s%d\\%s", text_.c_str(), node, Text(leaf).c_str());
}

std::optional<std::string> WorkDir::UploadCopy(int32_t node,
                                               std::string_view type) const {
  return FormatName("%s%d\\%s%s", text_.c_str(), node, kUploadCopyStem,
                    Text(type).c_str());
}

std::optional<std::string> WorkDir::TypeMarker(std::string_view type) const {
  return FormatName("%s%s.pif", text_.c_str(), Text(type).c_str());
}

std::optional<std::string> WorkDir::TypeBatch(std::string_view type) const {
  return FormatName("%s%s.bat", text_.c_str(), Text(type).c_str());
}

std::optional<CheckBatchCall> WorkDir::CheckBatch(std::string_view type,
                                                  int32_t node) const {
  std::optional<std::string> batch = TypeBatch(type);
  std::optional<std::string> nodeDir = NodeDir(node);
  if (!batch || !nodeDir) return std::nullopt;
  return CheckBatchCall{std::move(*batch), std::move(*nodeDir)};
}

std::optional<std::string> WorkDir::UploaderFile() const {
  return FormatName("%sSENT.DAT", text_.c_str());
}

std::optional<std::string> WorkDir::LogFile() const {
  return FormatName("%skestron.log", text_.c_str());
}

std::optional<std::string> WorkDir::OldLogFile() const {
  return FormatName("%skestron.log.1", text_.c_str());
}

std::optional<std::string> WorkDir::LockFile() const {
  return FormatName("%skestron.lock", text_.c_str());
}

std::optional<std::string> WorkDir::MoveNote() const {
  return FormatName("%skestron.move", text_.c_str());
}

std::optional<std::string> WorkDir::HeldDir() const {
  return FormatName("%sheld\\", text_.c_str());
}

std::optional<std::string> WorkDir::HeldFile(std::string_view leaf) const {
  return FormatName("%sheld\\%s", text_.c_str(), Text(leaf).c_str());
}

std::optional<std::string> WorkDir::SubmitLock() const {
  return FormatName("%s.kestron-submit.lock", text_.c_str());
}

std::optional<std::string> WorkDir::SubmitTemporary(
    std::string_view tag) const {
  return FormatName("%s.kestron-submit-%s", text_.c_str(), Text(tag).c_str());
}

}  // namespace kestron
