// Another program killed with SIGKILL right after commits it reported, while a reader of this
// process kept its frames in the -wal: the log is left with them beside the file, held by nobody.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Store/Database.hpp"

namespace quillmere::testing {

/// Runs CommitChild's session on `file`, kills it once it reported `commits` nodes labelled
/// TAG-0, TAG-1 …, and returns the lines it reported ("node TAG-i").
inline std::vector<std::string> killWriterAfterCommits(const std::filesystem::path& file, const std::string& tag,
                                                       int commits) {
  std::vector<std::string> reported;
  Database reader(file, false);
  reader.execute("BEGIN; SELECT count(*) FROM nodes;");
  int output[2];
  if (::pipe(output) != 0) return reported;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::close(output[0]);
    ::execl(QUILLMERE_COMMIT_CHILD, QUILLMERE_COMMIT_CHILD, "session", file.c_str(), tag.c_str(), "1000", nullptr);
    ::_exit(127);
  }
  ::close(output[1]);
  std::string text;
  char buffer[256];
  while (std::count(text.begin(), text.end(), '\n') < commits) {
    const ssize_t count = ::read(output[0], buffer, sizeof buffer);
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(output[0]);
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    reported.push_back(text.substr(start, end - start));
  reader.execute("COMMIT");
  reader.closeAsFound(false);
  return reported;
}

}  // namespace quillmere::testing
