// Today's date as the board writes it: MM-DD-YY, month first.
#ifndef KESTRON_TOOLS_TODAY_H_
#define KESTRON_TOOLS_TODAY_H_

#include <ctime>
#include <string>

namespace kestron {

inline std::string TodayMonthFirst() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%m-%d-%y", &local);
  return date;
}

}  // namespace kestron

#endif  // KESTRON_TOOLS_TODAY_H_
