// A small program the unit tests start as a child (directly or from a shell
// script) to see what it was given, the same way on every system:
//
//   kestrove-test-probe OUT id N...   the identity ("device:inode") of each
//                                     descriptor N, one a line ("closed" when
//                                     it is not open)
//   kestrove-test-probe OUT fds       the open descriptors, one a line
//   kestrove-test-probe OUT signals   "SigIgn: HEX" and "SigBlk: HEX": the
//                                     signals ignored and blocked, bit N-1
//                                     for signal N
//
// OUT is a file to write (replaced) or "-" for standard output. The file is
// opened only after the descriptors are looked at, so it never shows up in
// what is written.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "unit/test_support.h"

namespace {

using kestrove::testing::own_descriptor_identity;

std::string open_descriptors() {
  long highest = ::sysconf(_SC_OPEN_MAX);
  if (highest < 0 || highest > 4096) highest = 4096;
  std::string lines;
  for (int fd = 0; fd < highest; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) lines += std::to_string(fd) + "\n";
  }
  return lines;
}

std::string signal_state() {
  unsigned long ignored = 0;
  unsigned long blocked = 0;
  sigset_t mask;
  sigemptyset(&mask);
  ::sigprocmask(SIG_BLOCK, nullptr, &mask);
  for (int signal = 1; signal < 32; ++signal) {
    struct sigaction action;
    if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) ignored |= 1UL << (signal - 1);
    if (sigismember(&mask, signal) == 1) blocked |= 1UL << (signal - 1);
  }
  char lines[64];
  std::snprintf(lines, sizeof lines, "SigIgn:\t%016lx\nSigBlk:\t%016lx\n", ignored, blocked);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT id N... | OUT fds | OUT signals\n", argv[0]);
    return 2;
  }
  const std::string what = argv[2];
  std::string text;
  if (what == "id") {
    for (int i = 3; i < argc; ++i) text += own_descriptor_identity(std::atoi(argv[i])) + "\n";
  } else if (what == "fds") {
    text = open_descriptors();
  } else if (what == "signals") {
    text = signal_state();
  } else {
    std::fprintf(stderr, "unknown request: %s\n", what.c_str());
    return 2;
  }
  FILE* out = std::strcmp(argv[1], "-") == 0 ? stdout : std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}
