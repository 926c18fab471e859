// The launch's arguments, where the instance socket lives, the lines sent over it, the folder and
// the lock that guard it, and the peer check, each as a table of cases.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Support/TempDirectory.hpp"
#include "System/InstanceChannel.hpp"
#include "System/SingleInstance.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

// Compares spellings instead of paths: std::filesystem::path compares element by element, so
// "/tmp//x.qmere" equals "/tmp/x.qmere" as a path, and a missing normalisation would pass
// unnoticed.
std::vector<std::string> texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> result;
  for (const auto& path : paths) result.push_back(path.string());
  return result;
}

TEST(LaunchArguments, PathsAreMadeAbsoluteAndOptionsSkipped) {
  struct Case {
    const char* name;
    QStringList arguments;
    std::vector<std::string> paths;
    bool viaOpen;
  };
  // An option with a separate value must consume it, or "offscreen" and "fusion" after -platform
  // and --style would be read as files. "-style=fusion" carries its value and -reverse has none,
  // so neither may swallow the argument after it. The first "--" ends the options, which makes a
  // second "--" a path.
  const Case cases[] = {
      {"no arguments: a plain launch", {}, {}, false},
      {"a relative path", {"plan.qmere"}, {"/home/ann/work/plan.qmere"}, false},
      {"dots are resolved, links are not", {"../notes/./a.qmere"}, {"/home/ann/notes/a.qmere"}, false},
      {"an absolute path stays", {"/tmp//x.qmere"}, {"/tmp/x.qmere"}, false},
      {"several paths in order",
       {"a.qmere", "/b.qmere", "c/d.qmere"},
       {"/home/ann/work/a.qmere", "/b.qmere", "/home/ann/work/c/d.qmere"},
       false},
      {"--open --", {"--open", "--", "plan.qmere"}, {"/home/ann/work/plan.qmere"}, true},
      {"--open without a path", {"--open"}, {}, true},
      {"a path starting with '-' after --", {"--open", "--", "-draft.qmere"}, {"/home/ann/work/-draft.qmere"}, true},
      {"after -- even -- and --open are paths",
       {"--", "--", "--open"},
       {"/home/ann/work/--", "/home/ann/work/--open"},
       false},
      {"unknown options are skipped", {"--verbose", "-x", "a.qmere"}, {"/home/ann/work/a.qmere"}, false},
      {"Qt's options and their values are no paths",
       {"-platform", "offscreen", "--style", "fusion", "-style=fusion", "-reverse", "a.qmere"},
       {"/home/ann/work/a.qmere"},
       false},
      {"an empty argument is no path", {""}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The base folder is passed in, so the result does not depend on where the test runs:
    // "../notes/./a.qmere" becomes /home/ann/work/../notes/./a.qmere and reduces to
    // /home/ann/notes/a.qmere.
    const LaunchRequest request = readLaunchArguments(c.arguments, "/home/ann/work");
    EXPECT_EQ(texts(request.paths), c.paths);
    EXPECT_EQ(request.viaOpen, c.viaOpen);
  }
}

TEST(InstanceSocket, LivesInTheRuntimeFolderElseInAPrivateTemporaryFolder) {
  TempDirectory folder;
  // The choice depends on what is on disk, so the table needs a real folder, a real file and a
  // name that does not exist ("gone").
  fs::create_directory(folder / "runtime");
  std::ofstream(folder / "plain").put('x');
  const fs::path temporary = "/var/tmp";
  const fs::path fallback = "/var/tmp/quillmere-1234/instance";
  struct Case {
    const char* name;
    std::optional<std::string> runtime;
    fs::path expected;
  };
  const Case cases[] = {
      {"an existing runtime folder", (folder / "runtime").string(), folder / "runtime/quillmere/instance"},
      {"no runtime folder set", std::nullopt, fallback},
      {"an empty one", "", fallback},
      {"a relative one", "runtime", fallback},
      {"a missing one", (folder / "gone").string(), fallback},
      {"a file, not a folder", (folder / "plain").string(), fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null pointer stands for an unset variable, as std::getenv reports it, and differs from the
    // empty string; both must lead to the fallback, whose folder name carries the user ID 1234.
    EXPECT_EQ(InstanceChannel::socketPathFor(c.runtime ? c.runtime->c_str() : nullptr, temporary, 1234), c.expected);
  }

  // The process's own choice follows its environment.
  EXPECT_EQ(SingleInstance::socketPath(), fs::path(std::getenv("XDG_RUNTIME_DIR")) / "quillmere/instance");
  // The expectation above needs XDG_RUNTIME_DIR to be set, so the override comes after it. With
  // the variable gone, TMPDIR supplies the base and the effective user ID completes the folder
  // name.
  testing::EnvironmentOverride noRuntime({{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", folder.path().string()}});
  EXPECT_EQ(SingleInstance::socketPath(), folder / ("quillmere-" + std::to_string(::geteuid())) / "instance");
}

TEST(InstanceSocket, FolderIsMadePrivateAndRefusedWhenItIsNotThisUsers) {
  TempDirectory folder;
  const uid_t me = ::geteuid();
  // lstat reports on a link itself instead of its target, and the mask drops the file type,
  // leaving the permission bits. The zeroed struct makes a failed lstat read as mode 0, which
  // matches no expectation here.
  const auto mode = [](const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 0777;
  };
  // The mode is set by chmod afterwards because the one given at creation depends on the umask.
  fs::create_directory(folder / "open");
  ::chmod((folder / "open").c_str(), 0755);
  fs::create_directory_symlink(folder / "open", folder / "link");
  std::ofstream(folder / "plain").put('x');

  struct Case {
    const char* name;
    fs::path path;
    uid_t uid;
    bool usable;
  };
  // The order matters: the last case reuses the folder "new" that the first case made. Passing me
  // + 1 as the expected owner makes our own folder look like someone else's, so no second account
  // is needed.
  const Case cases[] = {
      {"a missing folder is made", folder / "new", me, true},
      {"an open folder is closed to others", folder / "open", me, true},
      {"a link is refused, even to a folder of ours", folder / "link", me, false},
      {"a file is refused", folder / "plain", me, false},
      {"a folder in a missing folder is refused", folder / "missing/inner", me, false},
      {"another user's folder is refused", folder / "new", me + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto problem = InstanceChannel::prepareFolder(c.path, c.uid);
    // prepareFolder returns nothing on success and otherwise a text with the reason, which is
    // printed if the outcome is not the expected one.
    EXPECT_EQ(!problem.has_value(), c.usable) << problem.value_or("");
    if (c.usable) {
      EXPECT_EQ(mode(c.path), 0700u);
    }
  }
  // The refused link pointed at this folder, so its mode is checked once more after all cases have
  // run.
  EXPECT_EQ(mode(folder / "open"), 0700u);
}

TEST(InstanceSocket, OneProcessHoldsTheClaimAtATime) {
  TempDirectory folder;
  auto first = InstanceChannel::Claim::tryTake(folder.path());
  ASSERT_TRUE(first);
  // The conflict must arise even inside one process. A lock owned by the process as a whole, such
  // as a classic fcntl record lock, would let this second attempt succeed.
  EXPECT_FALSE(InstanceChannel::Claim::tryTake(folder.path())) << "a second open of the lock conflicts";
  auto moved = std::move(*first);
  // Destroys the moved-from claim, which must no longer release anything: the lock now belongs to
  // `moved`.
  first.reset();
  EXPECT_FALSE(InstanceChannel::Claim::tryTake(folder.path())) << "moving keeps the lock";
  { auto released = std::move(moved); }
  // The inner scope above destroyed the last holder, so the lock is free again. The claim taken
  // here is a temporary and ends with its statement.
  EXPECT_TRUE(InstanceChannel::Claim::tryTake(folder.path()));
  // Taking a claim does not create the folder, so the folder has to be prepared first.
  EXPECT_FALSE(InstanceChannel::Claim::tryTake(folder / "missing"));
}

TEST(InstanceLines, EachPathIsOneLineAndAPlainLaunchReopens) {
  LaunchRequest request;
  // The blank must stay as it is and the quotes must be escaped, or the second line would not be
  // valid JSON.
  request.paths = {"/home/ann/a b/plan.qmere", "/tmp/\"quoted\".qmere"};
  EXPECT_EQ(InstanceChannel::requestLines(request),
            (std::vector<std::string>{"{\"action\":\"open\",\"path\":\"/home/ann/a b/plan.qmere\"}\n",
                                      "{\"action\":\"open\",\"path\":\"/tmp/\\\"quoted\\\".qmere\"}\n"}));
  // A request without paths still yields one line; an empty list would leave the running instance
  // with nothing to react to.
  EXPECT_EQ(InstanceChannel::requestLines(LaunchRequest{}), std::vector<std::string>{"{\"action\":\"reopen\"}\n"});

  for (const std::string& line : InstanceChannel::requestLines(request)) {
    // The reader takes a line without its terminator, so the final newline is cut off before the
    // text goes back in.
    const auto message = InstanceChannel::readRequestLine(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, InstanceChannel::Message::Kind::open);
  }
}

TEST(InstanceLines, OnlyWellFormedRequestsForAbsolutePathsAreRead) {
  using Message = InstanceChannel::Message;
  const Message reopen{Message::Kind::reopen, {}};
  // The path alone is one character over the limit (the slash plus maxLineLength letters), so its
  // line is too long even before the JSON around it is counted. It is otherwise well formed, which
  // leaves the length as the reason for refusal.
  const std::string longPath = "/" + std::string(InstanceChannel::maxLineLength, 'a');
  struct Case {
    const char* name;
    std::string line;
    std::optional<Message> expected;
  };
  const Case cases[] = {
      {"open", R"({"action":"open","path":"/notes/plan.qmere"})", Message{Message::Kind::open, "/notes/plan.qmere"}},
      {"dots are resolved", R"({"path":"/a/../b/./c.qmere","action":"open"})", Message{Message::Kind::open, "/b/c.qmere"}},
      {"reopen, other keys ignored", R"({"action":"reopen","extra":[1,2]})", reopen},
      {"a relative path", R"({"action":"open","path":"plan.qmere"})", std::nullopt},
      {"a path from the home folder", R"({"action":"open","path":"~/plan.qmere"})", std::nullopt},
      {"an empty path", R"({"action":"open","path":""})", std::nullopt},
      {"no path", R"({"action":"open"})", std::nullopt},
      {"a path that is no text", R"({"action":"open","path":42})", std::nullopt},
      {"a NUL inside the path", R"({"action":"open","path":"/a\u0000/b.qmere"})", std::nullopt},
      {"an unknown action", R"({"action":"delete","path":"/a.qmere"})", std::nullopt},
      {"an action that is no text", R"({"action":1})", std::nullopt},
      {"not an object", R"(["open","/a.qmere"])", std::nullopt},
      {"not JSON", "open /a.qmere", std::nullopt},
      {"two values", R"({"action":"reopen"} {"action":"reopen"})", std::nullopt},
      {"ill-formed UTF-8", "{\"action\":\"open\",\"path\":\"/a\xff.qmere\"}", std::nullopt},
      {"an empty line", "", std::nullopt},
      {"longer than the limit", R"({"action":"open","path":")" + longPath + "\"}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InstanceChannel::readRequestLine(c.line), c.expected);
  }
}

TEST(InstancePeer, OnlyThisUsersProcessesAreAccepted) {
  // This process creates both ends, so the peer's user ID is known to be its own.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(InstanceChannel::peerUserID(pair[0]), ::geteuid());
  EXPECT_TRUE(InstanceChannel::peerIsUser(pair[0], ::geteuid()));
  // Asking for a different ID stands in for a foreign peer, which a test without a second account
  // could not produce.
  EXPECT_FALSE(InstanceChannel::peerIsUser(pair[0], ::geteuid() + 1)) << "another user is refused";
  ::close(pair[0]);
  ::close(pair[1]);

  // A pipe is a valid descriptor without a socket peer, so the lookup must yield no ID instead of
  // a default one.
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  EXPECT_FALSE(InstanceChannel::peerUserID(pipe[0])) << "not a socket";
  ::close(pipe[0]);
  ::close(pipe[1]);
  // Only the verdict is checked here, not the ID: a socket that was never connected must not count
  // as this user's.
  const int unconnected = ::socket(AF_UNIX, SOCK_STREAM, 0);
  EXPECT_FALSE(InstanceChannel::peerIsUser(unconnected, ::geteuid())) << "nobody at the other end";
  ::close(unconnected);
  EXPECT_FALSE(InstanceChannel::peerUserID(-1));
}

TEST(InstanceDelivery, NobodyListensOnAMissingOrStaleSocket) {
  TempDirectory folder;
  const std::vector<std::string> lines = {"{\"action\":\"reopen\"}\n"};
  // The folder exists but holds no socket yet, so this is the missing case; the same path is used
  // again below for the stale one.
  EXPECT_EQ(InstanceChannel::deliver(folder / "instance", lines, ::geteuid()), InstanceChannel::Delivery::noInstance);

  // A socket whose listener ended without removing it.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = (folder / "instance").string();
  // The extra byte copies the terminating NUL. The name has to fit into sun_path, which is 108
  // bytes on Linux, so the temporary folder's path must be short.
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  // bind creates the socket file and close does not remove it. Without a listener, a connection to
  // it is refused.
  ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  // Shows that the file is still there, so the next delivery meets a dead socket and not a missing
  // one.
  EXPECT_TRUE(fs::is_socket(folder / "instance"));
  EXPECT_EQ(InstanceChannel::deliver(folder / "instance", lines, ::geteuid()), InstanceChannel::Delivery::noInstance);

  // Over 200 characters do not fit into a Unix socket address, so nobody can be listening there,
  // and the result is the same as for a missing socket.
  const std::string tooLong = "/" + std::string(200, 'x') + "/instance";
  EXPECT_EQ(InstanceChannel::deliver(tooLong, lines, ::geteuid()), InstanceChannel::Delivery::noInstance);
}

}  // namespace
}  // namespace quillmere
