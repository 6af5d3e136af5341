// The environment the checker gets from its systemd service unit, as
// kestron-doctor reads it to judge what the batches will find.
#include "tools/doctor/parts.h"

#include <algorithm>
#include <map>
#include <vector>

#include "tools/doctor/helpers.h"

namespace kestron::doctor {
namespace {

// The service unit whose Environment= lines the checker gets when systemd
// starts it, the first one there; and the folder of its sysop's drop-ins.
constexpr const char* kUnitPlaces[] = {
    "/etc/systemd/system/kestron@.service",
    "/usr/lib/systemd/system/kestron@.service",
    "/lib/systemd/system/kestron@.service"};
constexpr char kUnitDropIns[] = "/etc/systemd/system/kestron@.service.d";

// The assignments of the Environment= lines in the [Service] section of
// the systemd unit file `text`, added to `values` in order: a later one
// wins, and an empty Environment= drops all before it. Quotes ("..." or
// '...') keep an assignment with blanks whole.
void ReadUnitEnvironment(const std::string& text,
                         std::map<std::string, std::string>& values) {
  bool service = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line.erase(0, line.find_first_not_of(" \t"));
    if (!line.empty() && line[0] == '[') service = line.rfind("[Service]", 0) == 0;
    const std::string key = "Environment=";
    if (!service || line.rfind(key, 0) != 0) continue;
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (char c : line.substr(key.size())) {
      if (quote) {
        if (c == quote) quote = 0; else word.push_back(c);
      } else if (c == '"' || c == '\'') {
        quote = c;
        inWord = true;
      } else if (c == ' ' || c == '\t') {
        if (inWord) words.push_back(word);
        word.clear();
        inWord = false;
      } else {
        word.push_back(c);
        inWord = true;
      }
    }
    if (inWord) words.push_back(word);
    if (words.empty()) values.clear();
    for (const std::string& assignment : words) {
      size_t equals = assignment.find('=');
      if (equals != std::string::npos && equals > 0) {
        values[assignment.substr(0, equals)] = assignment.substr(equals + 1);
      }
    }
  }
}

}  // namespace

void ReadCheckerEnvironment(Context& ctx) {
  std::vector<std::string> drops;
  if (std::optional<std::string> chosen =
          ctx.platform.ReadEnvironment("KESTRON_SERVICE_UNIT")) {
    ctx.unit = *chosen;
  } else {
    for (const char* place : kUnitPlaces) {
      if (ctx.platform.StatFile(place)) {
        ctx.unit = place;
        break;
      }
    }
    drops.push_back(kUnitDropIns);
  }
  if (ctx.unit.empty() || !ctx.platform.StatFile(ctx.unit)) {
    ctx.unit.clear();
    return;
  }
  drops.insert(drops.begin(), ctx.unit + ".d");
  std::map<std::string, std::string> files = {{"", ctx.unit}};
  for (const std::string& dir : drops) {
    for (const std::string& name :
         ctx.platform.ListDirectory(dir).value_or(std::vector<std::string>())) {
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".conf") == 0) {
        files[name] = dir + "/" + name;
      }
    }
  }
  for (const auto& [name, file] : files) {
    ReadUnitEnvironment(ReadWhole(ctx.platform, file).value_or(""),
                        ctx.unitEnvironment);
  }
}

std::optional<std::string> CheckerVariable(Context& ctx, const std::string& name) {
  auto set = ctx.unitEnvironment.find(name);
  if (set != ctx.unitEnvironment.end()) return set->second;
  return ctx.platform.ReadEnvironment(name);
}

std::string FromWhere(const Context& ctx, const std::string& name) {
  if (ctx.unitEnvironment.count(name)) return "as " + ctx.unit + " sets it";
  return "the doctor's own: " +
         (ctx.unit.empty() ? std::string("no kestron@.service is installed")
                           : ctx.unit + " sets none");
}

}  // namespace kestron::doctor
