// kestron-doctor: reads a work directory as the checker would and explains
// it, line by line; writes nothing.
//   kestron-doctor WORKDIR
//   kestron-doctor WORKDIR --preview FILE_ID.DIZ [--type T]
//   kestron-doctor WORKDIR --try FILE [--type T]
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/about.h"
#include "tools/doctor/context.h"
#include "tools/doctor/parts.h"
#include "tools/doctor/preview.h"
#include "tools/doctor/report.h"
#include "tools/doctor/try.h"

namespace kestron::doctor {
namespace {

constexpr char kUsageText[] =
    "usage: kestron-doctor WORKDIR [--preview FILE_ID.DIZ | --try FILE] [--type T]";

int Run(const std::vector<std::string>& args) {
  if (AnswerHelpOrVersion(args, "kestron-doctor", kUsageText)) return kHealthy;
  std::string workDir, type;
  std::optional<std::string> preview, upload;  // at most one of the two
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--preview" && i + 1 < args.size() && !upload) {
      preview = args[++i];
    } else if (args[i] == "--try" && i + 1 < args.size() && !preview) {
      upload = args[++i];
    } else if (args[i] == "--type" && i + 1 < args.size()) {
      type = args[++i];
    } else if (workDir.empty() && args[i].rfind("--", 0) != 0) {
      workDir = args[i];
    } else {
      workDir.clear();
      break;
    }
  }
  if (workDir.empty()) {
    std::fprintf(stderr, "%s\n", kUsageText);
    return kUsage;
  }
  Context ctx(workDir);
  Report report;
  if (upload) return Try(ctx, report, *upload, type);
  if (preview) return Preview(ctx, report, *preview, type.empty() ? "ZIP" : type);
  return Examine(ctx, report);
}

}  // namespace
}  // namespace kestron::doctor

int main(int argc, char** argv) {
  return kestron::doctor::Run(std::vector<std::string>(argv + 1, argv + argc));
}
