// The tests' own ClamAV signature: a harmless file and a database that
// names it, so that scanning is tested without a real virus or the
// network.
#ifndef KESTRON_TESTS_TEST_SIGNATURE_H_
#define KESTRON_TESTS_TEST_SIGNATURE_H_

#include <string>

namespace kestron {

// The harmless test file, and the finding ClamAV reports for it (the
// signature's name, marked as from an unofficial database).
inline constexpr char kTestPayload[] =
    "Kestron's harmless test payload: no virus, only a signature's match\r\n";
inline constexpr char kTestFinding[] = "Kestron.Test.Payload.UNOFFICIAL";

// Makes the folder `folder` with a database of the test file in it
// (test.hsb: its SHA-256 and length, by sigtool), all readable by every
// user. Returns the folder, or "" when sigtool failed.
std::string WriteTestDatabase(const std::string& folder);

}  // namespace kestron

#endif  // KESTRON_TESTS_TEST_SIGNATURE_H_
