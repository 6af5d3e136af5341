// Running a test's steps as a user without root's rights, on Linux.
#ifndef KESTRON_TESTS_UNPRIVILEGED_H_
#define KESTRON_TESTS_UNPRIVILEGED_H_

#include <functional>
#include <string>

namespace kestron {

// Runs `body` as a user whom the rights of files stop: when the tests run
// as root, in a child process that has become nobody (no other groups),
// else in the test itself, as the tests' own user. The body's failed
// assertions are the calling test's, at their own files and lines; a child
// that ends before the body is done (a crash, an exception) fails the test
// too.
void RunAsUnprivileged(const std::function<void()>& body);

// Gives `path` and, for a directory, everything in it (links themselves,
// never what they lead to) to the user RunAsUnprivileged runs as, so that
// the body may change them: to nobody when the tests run as root. Fails
// the test when a directory above `path` keeps that user out.
void GiveToUnprivileged(const std::string& path);

}  // namespace kestron

#endif  // KESTRON_TESTS_UNPRIVILEGED_H_
