#include "support/test_board.h"

#include <gtest/gtest.h>

#include "board/config_file.h"
#include "board/job_control.h"
#include "board/sent_file.h"
#include "board/upload_record.h"

namespace kestron {

TestBoard::TestBoard(int firstNode, int lastNode) {
  CheckerConfig config;
  config.firstNode = firstNode;
  config.lastNode = lastNode;
  config.noDescriptionText = "No description";
  config.corruptText = "Damaged";
  config.unknownTypeText = "Unknown type";
  config.writeUploaderLine = config.writeCustomLine = true;
  config.customText = "Checked";
  config.writeNodeStamp = true;
  config.filterChars = "-\n";
  config.filterPercent = 50;
  dir.Write("work/kestron.cfg", ConfigFileText(config));
  dir.Write("work/SENT.DAT", SentRecordText(std::string(kMaxUploaderText, 'S')));
  dir.Write("work/ZIP.pif", "");
  // The script cuts the folder from its first argument and appends FILE_ID.DIZ directly to the
  // second, which must therefore end in a separator.
  dir.Write("work/ZIP.bat",
            "printf 'Description of %s\\r\\n------\\r\\n' \"${1##*/}\" "
            "> \"${2}FILE_ID.DIZ\"\n");
  for (int node = firstNode; node <= lastNode; ++node) {
    dir.MakeDir("work/" + std::to_string(node));
  }
  dir.MakeDir("up");
  dir.MakeDir("area");
}

std::string TestBoard::Record(int node, const std::string& name,
                              const std::string& type) const {
  std::string p = dir.path();
  return UploadRecordText({"DONE", 1, p + "/up/" + name, p + "/area/" + name,
                           p + "/area/DIR" + std::to_string(node), name, 0,
                           "12-22-26", type});
}

std::string TestBoard::AddUpload(int node, int n, const std::string& type) {
  // Node 2, upload 3 and type ZIP give N2U3.ZIP, recorded in work/FILE2.3.
  std::string name = "N" + std::to_string(node) + "U" + std::to_string(n) +
                     "." + type;
  dir.Write("up/" + name, Content(name));
  dir.Write("work/FILE" + std::to_string(node) + "." + std::to_string(n),
            Record(node, name, type));
  return name;
}

void TestBoard::AddJob(int node, int first, int last) {
  dir.Write("work/INFO." + std::to_string(node), JobInfoText("SYSOP", first, last));
}

std::vector<std::string> ListedNames(const std::string& listing) {
  std::vector<std::string> names;
  EXPECT_EQ(listing.size() % 80, 0u) << "not whole lines";
  // EXPECT_EQ does not stop the function, so the bound keeps an incomplete last line from being
  // read.
  for (size_t at = 0; at + 80 <= listing.size(); at += 80) {
    EXPECT_EQ(listing.compare(at + 78, 2, "\r\n"), 0) << "at byte " << at;
    // A line starting with a space carries no name and is passed over. The others start with a
    // character that is not a space, so the trimming below has something to stop at.
    if (listing[at] != ' ') {
      std::string name = listing.substr(at, 12);
      name.erase(name.find_last_not_of(' ') + 1);
      names.push_back(name);
    }
  }
  return names;
}

int CountEntries(const std::string& listing, const std::string& name) {
  int count = 0;
  for (const std::string& listed : ListedNames(listing)) {
    // Listed names hold at most 12 characters, so the wanted one is cut alike: LONGUPLOAD1.ZIP is
    // looked for as "LONGUPLOAD1.", and names that share their first 12 characters count together.
    count += listed == name.substr(0, 12);
  }
  return count;
}

}  // namespace kestron
