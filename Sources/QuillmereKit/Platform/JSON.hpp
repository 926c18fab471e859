// JSON reading and writing on nlohmann::json, with the system's two writing conventions and
// decoding errors that name where in a document they were found.
//
// Writing for assistants (protocol lines, tool results, the scene document): keys sorted, "/" as is.
// Writing for the project file (operation log, payloads, settings): keys sorted, "/" as "\/".
// Neither writes a non-finite number: the write throws instead. Text that is not valid UTF-8 is
// replaced with U+FFFD, never a crash.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillmere {

using Json = nlohmann::json;

/// A write refused because the value holds a non-finite number.
class JSONWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One step of a coding path: an object key or an array index.
using CodingKey = std::variant<std::string, std::size_t>;
using CodingPath = std::vector<CodingKey>;

/// "nodes[0].children[1]"; the empty path is "".
std::string codingPathText(const CodingPath& path);

/// Why a JSON value could not be read as the value asked for.
class DecodingError : public std::runtime_error {
 public:
  enum class Kind {
    typeMismatch,   // the value has another JSON type
    valueNotFound,  // the value is null where one is required
    keyNotFound,    // a required key is absent
    dataCorrupted,  // the value has the right type but cannot be read (also: text that is not JSON)
  };
  DecodingError(Kind kind, CodingPath path, std::string description);

  Kind kind;
  CodingPath codingPath;
  /// What was wrong, without the path (for example "Invalid UUID abc").
  std::string description;
};

/// Serialises compactly (or with two-space indentation), keys sorted, "/" unescaped.
std::string writeJSONForAgents(const Json& value, bool pretty = false);
/// Appends a text as a JSON string, byte for byte as writeJSONForAgents writes it.
void appendJSONString(std::string& out, std::string_view text);
/// Appends the pieces, one after the other, as one JSON string (no joined copy is made).
void appendJSONString(std::string& out, std::initializer_list<std::string_view> pieces);
/// At least the bytes appendJSONString writes for well-formed text, quotes included: lets a large reply
/// reserve its buffer once instead of growing (and copying) it at the end.
std::size_t jsonStringSizeBound(std::string_view text);
/// The compact JSON text of an object (keys sorted, as writeJSONForAgents writes it) with members
/// added, each given as a key and its value's JSON text, in sorted key order: every member lands
/// at its sorted place and replaces a member of the same key, so the result is the text of the
/// merged object. Lets a large value written directly gain a few members without being rebuilt.
std::string withMembers(std::string_view object, const std::vector<std::pair<std::string, std::string>>& members);
/// withMembers written at the end of `out`.
void appendWithMembers(std::string& out, std::string_view object,
                       const std::vector<std::pair<std::string, std::string>>& members);
/// Serialises compactly with keys sorted and every "/" written as "\/".
std::string writeJSONStored(const Json& value);
/// Parses text; text that is not JSON throws DecodingError(dataCorrupted) at the empty path.
Json parseJSON(std::string_view text);
/// Replaces every ill-formed UTF-8 sequence with U+FFFD.
std::string repairUTF8(std::string_view text);
/// Whether the text is well-formed UTF-8 (repairUTF8 would leave it as it is).
bool isValidUTF8(std::string_view text);

// Byte scans of JSON text: linear in its length, without building values or recursing, so any
// text is safe to look at before it is parsed. They assume nothing about the text's validity.

/// What a scan of JSON text finds without parsing it: the deepest nesting of arrays and objects
/// (0 for a bare value) and an upper bound of the values it holds (every container, plus one value
/// for each comma and one more). Brackets and commas inside strings, escaped quotes included, do not
/// count.
struct JSONShape {
  std::size_t depth = 0;
  std::size_t values = 0;
};
JSONShape jsonShape(std::string_view text);
/// jsonShape(text).depth.
std::size_t jsonNestingDepth(std::string_view text);
/// The JSON text of the last member `key` of the object the text holds at its top level, as
/// written (surrounding white space left out); nothing when the text is no object or holds no such
/// member. A text cut short yields what its complete members show.
std::optional<std::string_view> jsonMemberText(std::string_view object, std::string_view key);
/// Whether the text is one JSON value (surrounding white space allowed), at any nesting depth,
/// checked without building it.
bool isJSON(std::string_view text);
/// The compact text of one JSON value, keys sorted and strings written as writeJSONForAgents
/// writes them, but numbers kept exactly as written ("-0", "1.50", integers of any length), so a
/// value echoed back is the value that was sent. Text that is not JSON throws DecodingError.
/// Recurses once per level: callers bound the nesting first.
std::string compactJSONText(std::string_view value);

/// A read-only view of one JSON value and where it sits in its document. Every accessor throws
/// DecodingError with this value's path on a mismatch.
class JSONReader {
 public:
  explicit JSONReader(const Json& value, CodingPath path = {});

  const Json& value() const { return *value_; }
  const CodingPath& path() const { return path_; }

  bool isNull() const { return value_->is_null(); }
  /// Whether the object has the key with a non-null value.
  bool has(const std::string& key) const;
  /// The value at a required key: keyNotFound when absent, valueNotFound when null.
  JSONReader operator[](const std::string& key) const;
  /// The value at an optional key; nothing when absent or null.
  std::optional<JSONReader> optional(const std::string& key) const;
  /// The object's keys (typeMismatch when not an object).
  std::vector<std::string> keys() const;
  /// The array's elements (typeMismatch when not an array).
  std::vector<JSONReader> elements() const;

  std::string string() const;
  bool boolean() const;
  /// A number; an integer number is returned as a double.
  double number() const;
  /// A whole number within the 64-bit range (a number with a fraction is dataCorrupted).
  std::int64_t integer() const;

  std::optional<std::string> optionalString(const std::string& key) const;
  std::optional<double> optionalNumber(const std::string& key) const;
  std::optional<bool> optionalBoolean(const std::string& key) const;

  [[noreturn]] void typeMismatch(std::string_view expected) const;
  [[noreturn]] void corrupted(std::string description) const;

 private:
  const Json* value_;
  CodingPath path_;
};

}  // namespace quillmere
