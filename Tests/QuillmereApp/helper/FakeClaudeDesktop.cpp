// A stand-in for Claude Desktop in the restart and watch tests: a program whose executable's file
// name the tests list as Claude Desktop's. It appends its process id to the file named by
// QUILLMERE_FAKE_CLAUDE_LOG, so a test can tell a restarted copy from the first, then waits to be
// asked to quit (SIGTERM ends it). It never outlives a failed test by more than a minute.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main() {
  if (const char* log = std::getenv("QUILLMERE_FAKE_CLAUDE_LOG")) {
    if (std::FILE* file = std::fopen(log, "a")) {
      std::fprintf(file, "%d\n", static_cast<int>(::getpid()));
      std::fclose(file);
    }
  }
  for (int i = 0; i < 600; ++i) ::usleep(100000);
  return 0;
}
