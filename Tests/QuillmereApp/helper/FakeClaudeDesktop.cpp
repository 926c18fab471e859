// A stand-in for Claude Desktop in the restart and watch tests: a program whose executable's file
// name the tests list as Claude Desktop's. It appends a line to the file named by
// QUILLMERE_FAKE_CLAUDE_LOG: its process id, then what its standard input, output and error are
// (/proc/self/fd/0..2), so a test can tell a restarted copy from the first and see what it was
// given. Then it waits to be asked to quit (SIGTERM ends it). It never outlives a failed test by
// more than a minute.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main() {
  if (const char* log = std::getenv("QUILLMERE_FAKE_CLAUDE_LOG")) {
    std::string line = std::to_string(::getpid());
    for (int fd = 0; fd <= 2; ++fd) {
      char target[4096];
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
      line += ' ';
      line += length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string("closed");
    }
    if (std::FILE* file = std::fopen(log, "a")) {
      std::fprintf(file, "%s\n", line.c_str());
      std::fclose(file);
    }
  }
  for (int i = 0; i < 600; ++i) ::usleep(100000);
  return 0;
}
