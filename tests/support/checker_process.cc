/*
 * Runs a program as a child process and finds out how it ended. StartChecker builds the argument
 * and environment arrays and spawns the child. Its pid goes to WaitChecker, which polls
 * CheckerEnded until the child is reaped or the deadline passes. Once either has reported an end,
 * the pid is used up and must not be waited on again. ProcessEnded reaps nothing, so it also works
 * on a process that is not a child.
 */
#include "support/checker_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace kestron {

namespace {

// Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
int StatusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

pid_t StartChecker(const std::vector<std::string>& parameters,
                   const std::string& errorsPath,
                   const std::vector<std::string>& environment,
                   const char* binary, const std::string& outputPath) {
  std::vector<std::string> args = {binary};
  args.insert(args.end(), parameters.begin(), parameters.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must stay unchanged until the spawn; `env`
  // and `envp` follow the same rule.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The test's environment, less the drive mappings and whatever
  // `environment` sets anew.
  auto overridden = [&](const std::string& entry) {
    // The name keeps its '=', so setting "A=1" drops an inherited "A=0" but not "AB=0".
    std::string name = entry.substr(0, entry.find('=') + 1);
    if (name.rfind("KESTRON_DRIVE_", 0) == 0) return true;
    for (const std::string& e : environment) {
      if (e.compare(0, name.size(), name) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!overridden(*e)) env.push_back(*e);
  }
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!outputPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, binary, &actions, nullptr, argv.data(), envp.data()) !=
      0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool CheckerEnded(pid_t pid, int& status) {
  int raw = 0;
  // With WNOHANG, waitpid returns 0 while the child runs, and `status` is then left untouched.
  if (waitpid(pid, &raw, WNOHANG) != pid) return false;
  status = StatusOf(raw);
  return true;
}

bool ProcessEnded(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  stat >> pidText >> name >> state;
  return state == "Z";
}

int WaitChecker(pid_t pid, int timeoutMs) {
  if (pid < 0) return -1;
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = -1;
  while (!CheckerEnded(pid, status)) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child, which would otherwise stay behind as a zombie.
      waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status;
}

}  // namespace kestron
