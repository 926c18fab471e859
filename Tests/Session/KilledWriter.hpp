// Another program killed with SIGKILL right after commits it reported, while a reader kept its
// frames in the -wal: the log is left with them beside the file, held by nobody.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Store/Database.hpp"
#include "Support/HeldRead.hpp"

namespace quillmere::testing {

/// Runs CommitChild's session on `file`, kills it once it reported `commits` nodes labelled
/// TAG-0, TAG-1 …, and returns the lines it reported ("node TAG-i").
inline std::vector<std::string> runCommitChildUntilKilled(const std::filesystem::path& file, const std::string& tag,
                                                          int commits) {
  std::vector<std::string> reported;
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
  return reported;
}

/// The same while a connection of this process holds a read, which lets go afterwards as it found
/// the file; returns the lines reported.
inline std::vector<std::string> killWriterAfterCommits(const std::filesystem::path& file, const std::string& tag,
                                                       int commits) {
  Database reader(file, false);
  reader.execute("BEGIN; SELECT count(*) FROM nodes;");
  std::vector<std::string> reported = runCommitChildUntilKilled(file, tag, commits);
  reader.execute("COMMIT");
  reader.closeAsFound(false);
  return reported;
}

/// The titles of the nodes among a writer's reported lines ("node TITLE").
inline std::vector<std::string> reportedNodes(const std::vector<std::string>& lines) {
  std::vector<std::string> titles;
  for (const std::string& line : lines)
    if (line.starts_with("node ")) titles.push_back(line.substr(5));
  return titles;
}

/// A crash (kill -9, a power loss) while the -wal holds acknowledged commits: a plain SQLite program
/// holds a read of `file` (so no checkpoint can copy what comes after it), CommitChild commits nodes
/// TAG-0 … and is killed once it reported `commits` of them, then the reader is killed too. The
/// log keeps them, and nobody holds it. Returns the titles reported.
inline std::vector<std::string> crashWithCommitsInLog(const std::filesystem::path& file, const std::string& tag,
                                                      int commits) {
  HeldRead reader(file);
  if (!reader.holding()) return {};
  // Its first line says it is ready.
  std::vector<std::string> titles = reportedNodes(runCommitChildUntilKilled(file, tag, commits + 1));
  reader.crash();
  return titles;
}

}  // namespace quillmere::testing
