// The channel between a launch and the running instance: where its socket and its lock live, the
// JSON lines a launch sends over it, and who may speak on it. Both ends use these functions, so the
// launcher, the instance and the tests agree on every byte.
//
// The instance is whichever process holds the lock beside the socket: holding it, any socket file
// found there is stale and may be replaced, and a launch that cannot reach a socket and cannot take
// the lock knows an instance is starting and waits for it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

struct LaunchRequest;

namespace InstanceChannel {

/// The longest line either end writes or reads: a path of PATH_MAX bytes fits with every byte
/// escaped. A longer line drops the whole connection.
inline constexpr std::size_t maxLineLength = 64 * 1024;

/// `runtimeDirectory`/quillmere/instance when `runtimeDirectory` is an absolute path to an existing
/// folder, else `temporaryFolder`/quillmere-<uid>/instance.
std::filesystem::path socketPathFor(const char* runtimeDirectory, const std::filesystem::path& temporaryFolder,
                                    uid_t uid);

/// Makes the socket's folder (mode 0700) when it is missing, then checks it: a real folder (not a
/// link) owned by `uid`, closed to everyone else (tightened to 0700 when it is not). Nothing when it
/// can be used, else the reason in words.
std::optional<std::string> prepareFolder(const std::filesystem::path& folder, uid_t uid);

/// The lock that makes this process the instance, held until the value is destroyed. Its
/// descriptor is closed on exec, so children never keep an instance alive.
class Claim {
 public:
  /// Takes the lock file "instance.lock" in `folder` without waiting; nothing when another
  /// process holds it or it cannot be opened.
  static std::optional<Claim> tryTake(const std::filesystem::path& folder);

  Claim(Claim&& other) noexcept;
  Claim& operator=(Claim&& other) noexcept;
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim();

  const std::filesystem::path& folder() const { return folder_; }

 private:
  Claim(int descriptor, std::filesystem::path folder);
  int descriptor_ = -1;
  std::filesystem::path folder_;
};

/// One request as the instance reads it.
struct Message {
  enum class Kind { open, reopen };
  Kind kind = Kind::reopen;
  /// For `open`: an absolute, lexically normal path.
  std::string path;
  friend bool operator==(const Message&, const Message&) = default;
};

/// The lines a launch sends, each ending in a line break: one {"action":"open","path":…} per path,
/// or a single {"action":"reopen"} when it names no path.
std::vector<std::string> requestLines(const LaunchRequest& request);

/// Reads one line (without its line break). Nothing for anything but a JSON object with a known
/// "action" and, to open, a non-empty absolute "path" without NUL characters; never throws.
std::optional<Message> readRequestLine(std::string_view line);

/// The user id of the process on the other end of a connected local socket; nothing when the
/// descriptor is not one.
std::optional<uid_t> peerUserID(int socketDescriptor);

/// Whether the peer of a connected local socket runs as `uid`. Every connection either end makes
/// or accepts is checked with it.
bool peerIsUser(int socketDescriptor, uid_t uid);

enum class Delivery {
  /// Every line was written to a running instance.
  delivered,
  /// No socket, or a stale one: nobody listens.
  noInstance,
  /// A socket is there but took nothing now: its queue is full, or the connection broke or stalled
  /// while writing. Worth another try.
  busy,
  /// The listener runs as another user (or the socket cannot be made): never sent to.
  refused,
};

/// Connects to the socket at `socket` (never waiting on a full queue), checks that its listener
/// runs as `uid` and writes `lines` (each write waits at most a few seconds).
Delivery deliver(const std::filesystem::path& socket, const std::vector<std::string>& lines, uid_t uid);

}  // namespace InstanceChannel
}  // namespace quillmere
