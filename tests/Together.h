// Child processes that start their work at the same moment, to meet each
// other on a shared file. POSIX only.
#pragma once

#include <functional>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs each job in a child process of its own; the children wait until all
// exist, then start at once. Returns each child's exit status (-1: did not
// end normally, or could not be started).
inline std::vector<int> RunTogether(const std::vector<std::function<int()>> &jobs) {
  std::vector<int> statuses(jobs.size(), -1);
  int go[2];
  if (::pipe(go) != 0)
    return statuses;
  std::vector<pid_t> children;
  for (const auto &job : jobs) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(go[1]);
      char c;
      // The pipe's end, once the parent closes it, starts every child.
      ::_exit(::read(go[0], &c, 1) == 0 ? job() : 125);
    }
    children.push_back(child);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    if (children[i] > 0 && ::waitpid(children[i], &status, 0) == children[i] && WIFEXITED(status))
      statuses[i] = WEXITSTATUS(status);
  }
  return statuses;
}
