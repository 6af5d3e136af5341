// A board's work directory for tests that run the real checker: its
// configuration, a ZIP check batch, jobs with their uploads, and the checks
// that every such test makes of the listing and the file area.
#ifndef KESTRON_TESTS_TEST_BOARD_H_
#define KESTRON_TESTS_TEST_BOARD_H_

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kestron {

class TestBoard {
 public:
  // work/ (nodes first..last, every optional line on), up/ for uploads,
  // area/ for their destinations, and the listing DIR<node>.
  TestBoard(int firstNode, int lastNode);

  std::string work() const { return dir.path() + "/work"; }
  // The upload record line for `name` on `node`.
  std::string Record(int node, const std::string& name,
                     const std::string& type = "ZIP") const;
  // Writes the upload file, its record FILE<node>.<n>, and returns the name.
  std::string AddUpload(int node, int n, const std::string& type = "ZIP");
  // Writes INFO.<node> for uploads first..last.
  void AddJob(int node, int first, int last);
  static std::string Content(const std::string& name) {
    return "the upload " + name + " " + std::string(200, 'x');
  }
  std::string Listing(int node) const {
    return dir.Read("area/DIR" + std::to_string(node));
  }

  TempDir dir;
};

// The number of entries in `listing` whose main line names `name`; fails
// the test when the listing is not made of whole 78-column lines.
int CountEntries(const std::string& listing, const std::string& name);

// The upload names of `listing`'s main lines, in order.
std::vector<std::string> ListedNames(const std::string& listing);

}  // namespace kestron

#endif  // KESTRON_TESTS_TEST_BOARD_H_
