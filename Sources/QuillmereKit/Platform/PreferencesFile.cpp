// The typed JSON preferences file and its locking. Readers never lock: a rename replaces the file
// whole, so a reader sees one complete version or the other.
#include "Platform/PreferencesFile.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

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

// The file's object; anything else (missing, damaged, not an object) is an empty domain.
Json readObject(const fs::path& file) {
  auto contents = readFileContents(file);
  if (!contents) return Json::object();
  Json parsed = Json::parse(*contents, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return Json::object();
  return parsed;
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

PreferencesFile::Entries PreferencesFile::entries() const { return decodeEntries(readObject(file_)); }

std::optional<PreferencesFile::Value> PreferencesFile::value(const std::string& key) const {
  Json object = readObject(file_);
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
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

  Json object = readObject(file_);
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
  return writeFileAtomically(file_, text);
}

}  // namespace quillmere
