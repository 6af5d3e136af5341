#include "board/work_dir.h"

#include <limits>

#include "board/job_control.h"
#include "board/node_dir.h"
#include "board/upload_record.h"

namespace kestron {

std::optional<WorkDir> WorkDir::FromParameter(std::string parameter) {
  if (parameter.empty() || parameter.back() != '\\') parameter.push_back('\\');
  WorkDir dir(std::move(parameter));
  // Room for the longest fixed leaf is room for every fixed file.
  if (!dir.Name(std::string(kMaxFixedLeafLength, 'x'))) return std::nullopt;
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
    std::optional<std::string> copy = UploadCopy(*this, node, widestType);
    std::optional<CheckBatchCall> call = CheckBatch(*this, widestType, node);
    if (!JobControlFile(*this, node) || !JobControlFileAsPolled(*this, node) ||
        !UploadRecordFile(*this, node, kWidestUpload) ||
        !NodeFile(*this, node, kDescriptionFileName) ||
        !NodeFile(*this, node, kCorruptMarkerName) ||
        !NodeFile(*this, node, kInfectedMarkerName) || !copy || !call) {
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

}  // namespace kestron
