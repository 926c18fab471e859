// The typed JSON preferences file and its locking. Readers never lock: a rename replaces the file
// whole, so a reader sees one complete version or the other. The parsed file is kept per process
// and used again while a stat shows the very file it was read from, so polling a large unchanged
// file costs a stat, not a parse; a writer keeps what it wrote, so reading its own write back (a
// project switch writes several times a second) costs no parse either.
#include "Platform/PreferencesFile.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Platform/Files.hpp"
#include "Platform/Folders.hpp"
#include "Platform/JSON.hpp"

namespace quillmere {

namespace fs = std::filesystem;

namespace {

constexpr char kDataKey[] = "$data";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += kBase64Alphabet[(n >> 6) & 63];
    out += kBase64Alphabet[n & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = std::uint8_t(bytes[i]) << 16;
    if (rest == 2) n |= std::uint8_t(bytes[i + 1]) << 8;
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += rest == 2 ? kBase64Alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t n = 0;
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      std::uint32_t digit;
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++padding;
        digit = 0;
      } else if (padding > 0) {
        return std::nullopt;
      } else if (c >= 'A' && c <= 'Z') {
        digit = c - 'A';
      } else if (c >= 'a' && c <= 'z') {
        digit = c - 'a' + 26;
      } else if (c >= '0' && c <= '9') {
        digit = c - '0' + 52;
      } else if (c == '+') {
        digit = 62;
      } else if (c == '/') {
        digit = 63;
      } else {
        return std::nullopt;
      }
      n = (n << 6) | digit;
    }
    out += char((n >> 16) & 0xFF);
    if (padding < 2) out += char((n >> 8) & 0xFF);
    if (padding < 1) out += char(n & 0xFF);
  }
  return out;
}

std::optional<PreferencesFile::Value> decodeKnownValue(const Json& json) {
  switch (json.type()) {
    case Json::value_t::string:
      return PreferencesFile::Value(json.get<std::string>());
    case Json::value_t::boolean:
      return PreferencesFile::Value(json.get<bool>());
    case Json::value_t::number_integer:
      return PreferencesFile::Value(json.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      if (json.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
      return PreferencesFile::Value(json.get<std::int64_t>());
    case Json::value_t::number_float:
      return PreferencesFile::Value(json.get<double>());
    case Json::value_t::array: {
      std::vector<std::string> texts;
      for (const auto& element : json) {
        if (!element.is_string()) return std::nullopt;
        texts.push_back(element.get<std::string>());
      }
      return PreferencesFile::Value(std::move(texts));
    }
    case Json::value_t::object: {
      if (json.size() != 1 || !json.contains(kDataKey) || !json[kDataKey].is_string()) return std::nullopt;
      auto bytes = base64Decode(json[kDataKey].get<std::string>());
      if (!bytes) return std::nullopt;
      return PreferencesFile::Value(PreferencesFile::Data{std::move(*bytes)});
    }
    default:
      return std::nullopt;
  }
}

PreferencesFile::Value decodeValue(const Json& json) {
  if (auto known = decodeKnownValue(json)) return std::move(*known);
  return PreferencesFile::Unrecognized{json.dump()};
}

// Throws when the value cannot be written (unrecognized text that is not JSON).
Json encodeValue(const PreferencesFile::Value& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, PreferencesFile::Unrecognized>) {
          return Json::parse(v.json);
        } else if constexpr (std::is_same_v<T, PreferencesFile::Data>) {
          return Json{{kDataKey, base64Encode(v.bytes)}};
        } else if constexpr (std::is_same_v<T, std::string>) {
          return Json(repairUTF8(v));  // the file must stay valid JSON
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          Json array = Json::array();
          for (const auto& text : v) array.push_back(repairUTF8(text));
          return array;
        } else {
          return Json(v);
        }
      },
      value);
}

using SharedObject = std::shared_ptr<const Json>;

const SharedObject& emptyObject() {
  static const SharedObject empty = std::make_shared<const Json>(Json::object());
  return empty;
}

// What a stat tells of one version of the file. Writers replace the file by a rename (a new
// inode) and any write moves the change time, so equal stamps mean the same bytes, provided the
// change time lies further back than the clock's granularity: two writes within one tick of the
// file system's clock can leave every field as it was.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::timespec modified{};
  std::timespec changed{};

  explicit FileStamp(const struct stat& status)
      : device(status.st_dev), inode(status.st_ino), size(status.st_size), modified(status.st_mtim),
        changed(status.st_ctim) {}

  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    const auto same = [](const std::timespec& x, const std::timespec& y) {
      return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    };
    return a.device == b.device && a.inode == b.inode && a.size == b.size && same(a.modified, b.modified) &&
           same(a.changed, b.changed);
  }

  /// Old enough that a later write cannot carry the same times (file systems stamp coarsely).
  bool settled() const {
    std::timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    return changed.tv_sec + 2 < now.tv_sec;
  }
};

/// A descriptor closed when the last holder lets go.
struct OpenFile {
  int fd = -1;
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

struct CachedObject {
  FileStamp stamp;
  SharedObject object;
  // What a writer just wrote is kept open: while it is, its inode cannot pass to a later file, so a
  // file with the same stamp is this very file even before its times are settled.
  std::shared_ptr<const OpenFile> written;
};

std::atomic<std::uint64_t> parseCount{0};

std::mutex cacheMutex;
std::unordered_map<std::string, CachedObject>& objectCache() {
  static std::unordered_map<std::string, CachedObject> cache;
  return cache;
}

SharedObject parseObject(const std::string& contents) {
  parseCount.fetch_add(1, std::memory_order_relaxed);
  Json parsed = Json::parse(contents, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return emptyObject();
  return std::make_shared<const Json>(std::move(parsed));
}

// The whole file from an open descriptor.
std::optional<std::string> readAll(int fd) {
  std::string contents;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return contents;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    contents.append(buffer, std::size_t(got));
  }
}

// The file's object; anything else (missing, damaged, not an object) is an empty domain. Read
// afresh unless the file is, by its stamp, the one read last time.
SharedObject readObject(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return emptyObject();
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return emptyObject();
  }
  const FileStamp stamp(status);
  {
    std::lock_guard lock(cacheMutex);
    auto found = objectCache().find(file.native());
    if (found != objectCache().end() && found->second.stamp == stamp) {
      ::close(fd);
      return found->second.object;
    }
  }
  const std::optional<std::string> contents = readAll(fd);
  ::close(fd);
  if (!contents) return emptyObject();
  SharedObject object = parseObject(*contents);
  std::lock_guard lock(cacheMutex);
  if (stamp.settled()) objectCache().insert_or_assign(file.native(), CachedObject{stamp, object, nullptr});
  else objectCache().erase(file.native());
  return object;
}

// Called under the writers' lock, right after `object` replaced the file: no other writer can have
// replaced it since.
void keepWritten(const fs::path& file, Json object) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  auto written = std::make_shared<const OpenFile>(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return;
  std::lock_guard lock(cacheMutex);
  objectCache().insert_or_assign(
      file.native(), CachedObject{FileStamp(status), std::make_shared<const Json>(std::move(object)), std::move(written)});
}

PreferencesFile::Entries decodeEntries(const Json& object) {
  PreferencesFile::Entries entries;
  for (const auto& [key, json] : object.items()) {
    entries.emplace(key, decodeValue(json));
  }
  return entries;
}

class FileLock {
 public:
  explicit FileLock(const fs::path& file) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

template <typename T>
std::optional<T> typed(const std::optional<PreferencesFile::Value>& value) {
  if (value && std::holds_alternative<T>(*value)) return std::get<T>(*value);
  return std::nullopt;
}

}  // namespace

PreferencesFile::PreferencesFile(fs::path file) : file_(std::move(file)) {}

std::optional<PreferencesFile> PreferencesFile::domain(std::string_view name) {
  auto folder = Folders::preferences();
  if (!folder) return std::nullopt;
  return PreferencesFile(*folder / (std::string(name) + ".json"));
}

PreferencesFile::Entries PreferencesFile::entries() const { return decodeEntries(*readObject(file_)); }

std::optional<PreferencesFile::Value> PreferencesFile::value(const std::string& key) const {
  const SharedObject object = readObject(file_);
  auto found = object->find(key);
  if (found == object->end()) return std::nullopt;
  return decodeValue(*found);
}

std::optional<std::string> PreferencesFile::text(const std::string& key) const { return typed<std::string>(value(key)); }
std::optional<std::int64_t> PreferencesFile::integer(const std::string& key) const {
  return typed<std::int64_t>(value(key));
}
std::optional<bool> PreferencesFile::boolean(const std::string& key) const { return typed<bool>(value(key)); }
std::optional<double> PreferencesFile::real(const std::string& key) const { return typed<double>(value(key)); }
std::optional<std::vector<std::string>> PreferencesFile::texts(const std::string& key) const {
  return typed<std::vector<std::string>>(value(key));
}
std::optional<PreferencesFile::Data> PreferencesFile::data(const std::string& key) const {
  return typed<Data>(value(key));
}

bool PreferencesFile::set(const std::string& key, Value value) const {
  return update([&](Entries& entries) { entries.insert_or_assign(key, std::move(value)); });
}

bool PreferencesFile::remove(const std::string& key) const {
  return update([&](Entries& entries) { entries.erase(key); });
}

bool PreferencesFile::update(const std::function<void(Entries&)>& change) const {
  std::error_code error;
  fs::create_directories(file_.parent_path(), error);
  fs::path lockFile = file_;
  lockFile += ".lock";
  FileLock lock(lockFile);
  if (!lock.held()) return false;

  Json object = *readObject(file_);
  Entries before = decodeEntries(object);
  Entries after = before;
  change(after);
  if (after == before) return true;
  for (const auto& [key, value] : after) {
    if (const double* real = std::get_if<double>(&value); real && !std::isfinite(*real)) return false;
  }

  for (const auto& [key, value] : before) {
    if (!after.contains(key)) object.erase(key);
  }
  std::string text;
  try {
    for (const auto& [key, value] : after) {
      auto old = before.find(key);
      if (old == before.end() || !(old->second == value)) object[key] = encodeValue(value);
    }
    text = object.dump(2) + "\n";
  } catch (const std::exception&) {
    return false;
  }
  if (!writeFileAtomically(file_, text)) return false;
  keepWritten(file_, std::move(object));
  return true;
}

std::uint64_t PreferencesFile::wholeFileParses() { return parseCount.load(std::memory_order_relaxed); }

}  // namespace quillmere
