/*
 * Runs real programs, mostly short shell scripts, through ChildProcess::run and checks the exit
 * status and the joined output it returns, or that it returns nothing when a program can't start
 * or overruns its limit. Where a process may outlive the call, the script writes its process id to
 * a file in a temporary folder, and the test reads it back to look for that process or stop it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "Platform/ChildProcess.hpp"
#include "Platform/Files.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace std::chrono_literals;

namespace {

std::optional<ChildProcess::Result> shell(const std::string& script, std::chrono::milliseconds limit = 10s,
                                          std::chrono::milliseconds grace = 1s) {
  return ChildProcess::run("/bin/sh", {"-c", script}, limit, grace);
}

// True once the process is gone and reaped: signal 0 still reaches a zombie.
bool vanishes(pid_t pid) {
  // Up to 500 tries 10 ms apart, about five seconds. Only ESRCH counts as gone; a refusal for lack
  // of permission means the process exists.
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace

TEST(ChildProcess, ReportsStatusAndMergedOutput) {
  struct Case {
    const char* name;
    std::string script;
    ChildProcess::Result expected;
  };
  // A signal's own number is the status, not the shell's 128 plus it. The byte 0xFF comes back as
  // U+FFFD, three bytes in UTF-8; its literal is split before "b", which would otherwise be read
  // as another hex digit.
  const Case cases[] = {
      {"success with output", "echo hello", {0, "hello\n"}},
      {"error stream only", "echo oops >&2", {0, "oops\n"}},
      {"streams interleaved in order", "echo one; echo two >&2; echo three", {0, "one\ntwo\nthree\n"}},
      {"failure status is a result", "echo failed; exit 1", {1, "failed\n"}},
      {"killed by a signal", "kill -KILL $$", {SIGKILL, ""}},
      {"ill-formed bytes replaced", "printf 'a\\377b'", {0, "a\xEF\xBF\xBD" "b"}},
      {"standard input is empty", "cat; echo done", {0, "done\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = shell(c.script);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.expected);
  }
  // The "sh" after the script becomes $0; the rest must arrive as separate arguments, with space,
  // dollar and quote untouched.
  auto arguments = ChildProcess::run("/bin/sh", {"-c", "printf '%s|' \"$@\"", "sh", "a b", "$HOME", "'"}, 10s, 1s);
  ASSERT_TRUE(arguments.has_value());
  EXPECT_EQ(arguments->output, "a b|$HOME|'|");
}

TEST(ChildProcess, OutputLargerThanThePipeBufferIsCollected) {
  // A parent that waited for the exit before reading would hang: the child blocks once the pipe is
  // full.
  auto result = shell("head -c 300000 /dev/zero | tr '\\0' x");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->status, 0);
  EXPECT_EQ(result->output, std::string(300000, 'x'));
}

TEST(ChildProcess, MissingOrUnrunnableProgramGivesNothing) {
  quillmere::testing::TempDirectory folder;
  // It has neither a program header nor a #! line, so the system can't execute it.
  ASSERT_TRUE(writeFileAtomically(folder / "plain.txt", "not a program"));
  EXPECT_FALSE(ChildProcess::run("/nonexistent/program", {}, 10s, 1s).has_value());
  EXPECT_FALSE(ChildProcess::run((folder / "plain.txt").string(), {}, 10s, 1s).has_value());
  EXPECT_FALSE(ChildProcess::run("sh", {"-c", "true"}, 10s, 1s).has_value()) << "no search of PATH";
}

TEST(ChildProcess, ChildOutlivingTheLimitIsTerminatedAndReaped) {
  quillmere::testing::TempDirectory folder;
  auto pidFile = folder / "pid";
  auto started = std::chrono::steady_clock::now();
  // exec keeps the process id, so the file names the sleeping process itself.
  auto result = shell("echo $$ > '" + pidFile.string() + "'; exec sleep 60", 1s);
  EXPECT_FALSE(result.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  auto text = readFileContents(pidFile);
  ASSERT_TRUE(text.has_value());
  pid_t pid = std::stoi(*text);
  EXPECT_TRUE(vanishes(pid)) << "the child was not terminated, or was left a zombie";
}

TEST(ChildProcess, GrandchildHoldingThePipeGivesEmptyOutput) {
  quillmere::testing::TempDirectory folder;
  auto pidFile = folder / "pid";
  // The background sleep inherits the pipe and keeps it open after the shell exits.
  auto result = shell("sleep 30 & echo $! > '" + pidFile.string() + "'; echo started; exit 4", 10s, 200ms);
  ASSERT_TRUE(result.has_value());
  // "started" was written, yet without an end of file the output is given up whole; the status
  // survives.
  EXPECT_EQ(*result, (ChildProcess::Result{4, ""}));
  if (auto text = readFileContents(pidFile)) ::kill(std::stoi(*text), SIGTERM);
}

TEST(ChildProcess, ChildInheritsNoOtherDescriptors) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  auto script = "if [ -e /proc/self/fd/" + std::to_string(leaked) + " ]; then echo open; else echo closed; fi";
  auto result = shell(script);
  ::close(leaked);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->output, "closed\n");
}
