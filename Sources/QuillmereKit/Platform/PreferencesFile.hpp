// A preferences domain kept as one JSON file that several processes share: an object of typed
// values (text, integer, boolean, real, list of texts, data stored as {"$data": "<base64>"}).
// Every read sees the file as it is now (the parse of an unchanged file, told by a stat, is used
// again); every change is a read–modify–write under flock on a sidecar ".lock" file, written to a
// temporary file and renamed into place. A missing or unreadable file is an empty domain. An entry of a form this class does not know is handed on as Unrecognized
// (its JSON text), so nothing is lost when another writer rewrites the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmere {

class PreferencesFile {
 public:
  /// Bytes, told apart from text in the file by their {"$data": ...} wrapping.
  struct Data {
    std::string bytes;
    friend bool operator==(const Data&, const Data&) = default;
  };
  /// An entry of no known form (null, a mixed list, another object), as compact JSON text.
  struct Unrecognized {
    std::string json;
    friend bool operator==(const Unrecognized&, const Unrecognized&) = default;
  };
  using Value =
      std::variant<std::string, std::int64_t, bool, double, std::vector<std::string>, Data, Unrecognized>;
  using Entries = std::map<std::string, Value>;

  /// The domain kept in `file` (created with its folder on the first change).
  explicit PreferencesFile(std::filesystem::path file);
  /// The domain of that name: <config home>/Quillmere/<name>.json; nothing without a config home.
  static std::optional<PreferencesFile> domain(std::string_view name);

  const std::filesystem::path& file() const { return file_; }

  /// Every entry, read now.
  Entries entries() const;
  /// One entry, read now; nothing when absent.
  std::optional<Value> value(const std::string& key) const;
  /// Typed reads: a value of another type (or unrecognized) counts as absent.
  std::optional<std::string> text(const std::string& key) const;
  std::optional<std::int64_t> integer(const std::string& key) const;
  std::optional<bool> boolean(const std::string& key) const;
  std::optional<double> real(const std::string& key) const;
  std::optional<std::vector<std::string>> texts(const std::string& key) const;
  std::optional<Data> data(const std::string& key) const;

  /// Stores or replaces one entry. False when the file could not be written.
  bool set(const std::string& key, Value value) const;
  /// Removes one entry (nothing to do when absent). False when the file could not be written.
  bool remove(const std::string& key) const;
  /// One locked read–modify–write: `change` sees the current entries and edits them. The file is
  /// rewritten only when something changed. False when the lock or the write failed, or when a
  /// value cannot be written (a non-finite real, unrecognized text that is not JSON).
  bool update(const std::function<void(Entries&)>& change) const;

  /// How many times this process parsed a whole preferences file, for tests that show reads reuse
  /// what was parsed or written before.
  static std::uint64_t wholeFileParses();

 private:
  std::filesystem::path file_;
};

}  // namespace quillmere
