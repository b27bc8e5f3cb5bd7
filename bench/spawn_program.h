// Starting the programs of this build tree as child processes, for benchmarks that measure them
// whole.
#pragma once

#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace ostrel::bench {

// A program of the build tree this benchmark belongs to, by its folder and name.
inline std::string SiblingProgram(const std::string& folder, const std::string& name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".." / folder / name)
      .lexically_normal()
      .string();
}

// `args[0]` with the rest as its arguments, its standard output on `stdout_fd`.
inline pid_t Spawn(std::vector<std::string> args, int stdout_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

}  // namespace ostrel::bench
