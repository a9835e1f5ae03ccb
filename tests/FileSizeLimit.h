// A write cut short on purpose: the file size limit for this process, and
// SIGXFSZ ignored so that writing past it fails instead of ending the test,
// until the object goes. POSIX only.
#pragma once

#include <csignal>
#include <sys/resource.h>

class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &Old);
    Previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = Old;
    limit.rlim_cur = bytes;
    Set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, Previous);
  }
  TFileSizeLimit(const TFileSizeLimit &) = delete;
  TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;
  bool Set = false;

private:
  struct rlimit Old {};
  void (*Previous)(int) = SIG_DFL;
};
