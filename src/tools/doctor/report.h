// What kestron-doctor tells of a set-up: every part writes its problems and
// notes here, line by line as it finds them, and the report counts the
// problems and picks the doctor's exit status.
#ifndef KESTRON_TOOLS_DOCTOR_REPORT_H_
#define KESTRON_TOOLS_DOCTOR_REPORT_H_

#include <cstddef>
#include <string>

namespace kestron::doctor {

// Exit statuses.
constexpr int kHealthy = 0;
constexpr int kProblems = 1;
constexpr int kUsage = 2;

class Report {
 public:
  // Something that keeps the checker from doing its work as the sysop
  // means it: the doctor ends with kProblems.
  void Problem(const std::string& text);
  // Something worth knowing that harms nothing.
  void Note(const std::string& text);
  // That the checker will list uploads unscanned, and why (the first why
  // given): the summary at the end says so in a note line of its own.
  void ListedUnscanned(const std::string& why);
  // kHealthy when no problem was found, else kProblems.
  int Status() const;
  // Tells how many problems were found: the status.
  int Finish() const;

 private:
  size_t problems_ = 0;
  std::string unscanned_;
};

}  // namespace kestron::doctor

#endif  // KESTRON_TOOLS_DOCTOR_REPORT_H_
