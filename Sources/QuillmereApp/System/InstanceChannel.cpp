// The instance channel on POSIX: a Unix stream socket in a user-only folder, a flock()ed lock file
// beside it, SO_PEERCRED for the peer's user, and nlohmann/json for the lines.
#include "System/InstanceChannel.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "System/SingleInstance.hpp"

namespace quillmere::InstanceChannel {

namespace fs = std::filesystem;

namespace {

// A descriptor closed when it leaves scope.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

// A write that waits longer than this on an instance that does not read is given up.
constexpr int writePatienceSeconds = 5;

std::string errorText(int number) { return std::strerror(number); }

}  // namespace

fs::path socketPathFor(const char* runtimeDirectory, const fs::path& temporaryFolder, uid_t uid) {
  if (runtimeDirectory && *runtimeDirectory) {
    const fs::path runtime(runtimeDirectory);
    std::error_code error;
    if (runtime.is_absolute() && fs::is_directory(runtime, error)) return runtime / "quillmere" / "instance";
  }
  return temporaryFolder / ("quillmere-" + std::to_string(uid)) / "instance";
}

std::optional<std::string> prepareFolder(const fs::path& folder, uid_t uid) {
  const std::string name = folder.string();
  if (::mkdir(name.c_str(), 0700) != 0 && errno != EEXIST) {
    return "cannot make the folder " + name + ": " + errorText(errno);
  }
  // Opened without following a link, so the checks and the tightening apply to what is really there
  // (in a shared temporary folder someone else may have put something in its place first).
  Descriptor opened(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (opened.get() < 0) return "the folder " + name + " cannot be used: " + errorText(errno);
  struct stat status {};
  if (::fstat(opened.get(), &status) != 0) return "the folder " + name + " cannot be read: " + errorText(errno);
  if (status.st_uid != uid) return "the folder " + name + " belongs to another user";
  if ((status.st_mode & 0777) != 0700 && ::fchmod(opened.get(), 0700) != 0) {
    return "the folder " + name + " cannot be closed to other users: " + errorText(errno);
  }
  return std::nullopt;
}

Claim::Claim(int descriptor, fs::path folder) : descriptor_(descriptor), folder_(std::move(folder)) {}

Claim::Claim(Claim&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), folder_(std::move(other.folder_)) {}

Claim& Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

Claim::~Claim() {
  if (descriptor_ >= 0) ::close(descriptor_);  // closing the last descriptor releases the lock
}

std::optional<Claim> Claim::tryTake(const fs::path& folder) {
  const std::string name = (folder / "instance.lock").string();
  const int descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) return std::nullopt;
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    ::close(descriptor);
    return std::nullopt;
  }
  return Claim(descriptor, folder);
}

std::vector<std::string> requestLines(const LaunchRequest& request) {
  using nlohmann::json;
  std::vector<std::string> lines;
  for (const fs::path& path : request.paths) {
    const json line = {{"action", "open"}, {"path", path.string()}};
    lines.push_back(line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
  }
  if (lines.empty()) lines.push_back(json{{"action", "reopen"}}.dump() + "\n");
  return lines;
}

std::optional<Message> readRequestLine(std::string_view line) {
  if (line.size() > maxLineLength) return std::nullopt;
  const auto value = nlohmann::json::parse(line, nullptr, false);
  if (!value.is_object()) return std::nullopt;  // a parse error is `discarded`, never an object
  const auto action = value.find("action");
  if (action == value.end() || !action->is_string()) return std::nullopt;
  if (*action == "reopen") return Message{Message::Kind::reopen, {}};
  if (*action != "open") return std::nullopt;
  const auto path = value.find("path");
  if (path == value.end() || !path->is_string()) return std::nullopt;
  const auto& text = path->get_ref<const std::string&>();
  if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) return std::nullopt;
  return Message{Message::Kind::open, fs::path(text).lexically_normal().string()};
}

std::optional<uid_t> peerUserID(int socketDescriptor) {
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  if (size != sizeof credentials || credentials.pid == 0) return std::nullopt;  // not a connected socket
  return credentials.uid;
}

bool peerIsUser(int socketDescriptor, uid_t uid) { return peerUserID(socketDescriptor) == uid; }

Delivery deliver(const fs::path& socket, const std::vector<std::string>& lines, uid_t uid) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = socket.string();
  if (name.size() >= sizeof address.sun_path) return Delivery::noInstance;  // nobody can listen there
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);

  Descriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (connection.get() < 0) return Delivery::refused;
  // Non-blocking, so a full queue of a hung instance answers at once instead of holding the launch.
  if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return errno == EAGAIN || errno == EINTR ? Delivery::busy : Delivery::noInstance;
  }
  if (!peerIsUser(connection.get(), uid)) return Delivery::refused;

  const int flags = ::fcntl(connection.get(), F_GETFL);
  if (flags < 0 || ::fcntl(connection.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Delivery::busy;
  const timeval patience{writePatienceSeconds, 0};
  ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  for (const std::string& line : lines) {
    std::size_t written = 0;
    while (written < line.size()) {
      const ssize_t count = ::send(connection.get(), line.data() + written, line.size() - written, MSG_NOSIGNAL);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return Delivery::busy;
      written += static_cast<std::size_t>(count);
    }
  }
  return Delivery::delivered;
}

}  // namespace quillmere::InstanceChannel
