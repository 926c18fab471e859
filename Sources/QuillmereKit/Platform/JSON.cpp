/*
 * Turns Json values into text and text into Json, and answers questions about JSON text without
 * building values. Writing goes through one string escaper, which copies clean runs and hands
 * ill-formed UTF-8 to the JSON library, so text built from a value, from pieces or by splicing
 * members into a finished object comes out alike. A second group of functions walks raw bytes by
 * index, passing the end of one token on as the start of the next. JSONReader then walks a parsed
 * document, extending a path at each step so that a DecodingError can say where it arose.
 * Functions that index without bounds checks depend on an earlier check or on compact input, so
 * keep those checks in front of them.
 */
#include "Platform/JSON.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <unicode/utf8.h>

namespace quillmere {

// A dot is written only before a key that follows something, and indices bring their own brackets.
// The path 0, "name" gives "[0].name", while "name" alone gives "name".
std::string codingPathText(const CodingPath& path) {
  std::string out;
  for (const CodingKey& key : path) {
    if (const auto* name = std::get_if<std::string>(&key)) {
      if (!out.empty()) out += '.';
      out += *name;
    } else {
      out += '[' + std::to_string(std::get<std::size_t>(key)) + ']';
    }
  }
  return out;
}

// The base class is initialised before the members, so the message is built from path and
// description while both are still intact; only afterwards are they moved into the fields.
DecodingError::DecodingError(Kind kind, CodingPath path, std::string description)
    : std::runtime_error(codingPathText(path).empty() ? description
                                                      : codingPathText(path) + ": " + description),
      kind(kind),
      codingPath(std::move(path)),
      description(std::move(description)) {}

namespace {

/// Throws JSONWriteError when the value holds a non-finite number.
void requireFiniteNumbers(const Json& value) {
  // The pretty writer needs this walk because the library's dump writes a non-finite number as
  // null instead of failing. It recurses once per nesting level.
  switch (value.type()) {
    case Json::value_t::number_float:
      if (!std::isfinite(value.get<double>())) throw JSONWriteError("A number in the JSON is not finite.");
      break;
    case Json::value_t::object:
    case Json::value_t::array:
      for (const Json& element : value) requireFiniteNumbers(element);
      break;
    default: break;
  }
}

/// The compact writer: the same bytes as nlohmann's dump (keys in map order, the same escapes),
/// without its per-byte decoding of every text; a non-finite number throws.
void appendCompact(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        // Keys go through the same escaper as string values, so a quote or control character in a
        // key cannot break the object.
        appendJSONString(out, key);
        out += ':';
        appendCompact(out, member);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : value) {
        if (!first) out += ',';
        first = false;
        appendCompact(out, element);
      }
      out += ']';
      break;
    }
    case Json::value_t::string: appendJSONString(out, value.get_ref<const std::string&>()); break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
    case Json::value_t::number_float:
      // Checked here rather than in a pass beforehand, so `out` may already hold part of the text
      // when this throws.
      if (!std::isfinite(value.get<double>())) throw JSONWriteError("A number in the JSON is not finite.");
      out += value.dump();
      break;
    // Kinds without a case above, such as binary values, are left to the library's own form.
    default: out += value.dump(-1, ' ', false, Json::error_handler_t::replace); break;
  }
}

/// The end of the JSON string that starts at `start` (its opening quote): the index after its
/// closing quote.
std::size_t stringEnd(std::string_view text, std::size_t start) {
  std::size_t i = start + 1;
  while (true) {
    std::size_t quote = text.find('"', i);
    if (quote == std::string_view::npos) throw JSONWriteError("Unterminated string in JSON text.");
    // A quote is escaped when an odd number of backslashes stands directly before it. In "a\"" the
    // inner quote has one and the search goes on; in "a\\" the last quote has two, which are an
    // escaped backslash, so the string ends there. The bound start + 1 keeps the count from
    // running past the opening quote.
    std::size_t backslashes = 0;
    while (quote - backslashes > start + 1 && text[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
    i = quote + 1;
  }
}

/// The end of the compact JSON value that starts at `start`.
std::size_t valueEnd(std::string_view text, std::size_t start) {
  int depth = 0;
  std::size_t i = start;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      // Strings are jumped whole, so brackets and commas inside them do not reach the depth count.
      i = stringEnd(text, i);
      if (depth == 0) return i;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // At depth 0 a closing bracket or comma belongs to the enclosing container, so its own index
      // is returned and it stays for the caller to read. A bracket that closes the value itself is
      // included instead: for "[1,2],3" from index 0 the result is 5, the index of the comma after
      // "]".
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (c == ',' && depth == 0) {
      return i;
    }
    ++i;
  }
  if (depth != 0) throw JSONWriteError("Unbalanced JSON text.");
  return i;
}

}  // namespace

namespace {

/// Appends the text's JSON escapes (no quotes); false, with `out` partly written, when the text
/// is not well-formed UTF-8.
bool appendEscaped(std::string& out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  // Start of the bytes not yet copied. Clean bytes only move `i` on; the whole run is appended
  // when an escape interrupts it or the text ends, which avoids a copy per byte.
  std::size_t run = 0;
  for (int32_t i = 0; i < length;) {
    std::uint8_t c = bytes[i];
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      UChar32 point;
      // U8_NEXT moves `i` past the sequence and sets a negative code point when it is ill-formed.
      // Valid multi-byte characters stay in the run and are written unescaped.
      U8_NEXT(bytes, i, length, point);
      if (point < 0) return false;
      continue;
    }
    out.append(text.substr(run, static_cast<std::size_t>(i) - run));
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
      }
    }
    ++i;
    // The next run begins after the escaped byte, which has already been written in its escaped
    // form.
    run = static_cast<std::size_t>(i);
  }
  out.append(text.substr(run));
  return true;
}

}  // namespace

// The braces matter: they select the overload taking a list of pieces. Passing plain `text` would
// call this function again without end.
void appendJSONString(std::string& out, std::string_view text) { appendJSONString(out, {text}); }

std::size_t jsonStringSizeBound(std::string_view text) {
  // The 2 is for the quotes. A tab is counted as 6 bytes though "\t" takes 2, so the result may be
  // too high. It can be too low for ill-formed text, where a single bad byte may turn into the
  // three bytes of U+FFFD.
  std::size_t size = text.size() + 2;
  for (char c : text) {
    // A quote or backslash gains one byte; a control character at most five ("\u00XX").
    if (c == '"' || c == '\\') size += 1;
    else if (static_cast<unsigned char>(c) < 0x20) size += 5;
  }
  return size;
}

void appendJSONString(std::string& out, std::initializer_list<std::string_view> pieces) {
  // Remembers where this string begins, so a failure in a later piece can undo the opening quote
  // and everything appended since, leaving earlier content of `out` untouched.
  const std::size_t mark = out.size();
  out += '"';
  for (std::string_view piece : pieces) {
    if (appendEscaped(out, piece)) continue;
    // Ill-formed UTF-8 is rare: the JSON library's own replacement decides the bytes.
    out.resize(mark);
    std::string whole;
    // The pieces are joined before the library sees them. A character whose bytes are split
    // between two pieces fails the check piece by piece, but is well-formed again in the joined
    // text and is kept. The dump adds its own quotes, hence the return before the closing one.
    for (std::string_view part : pieces) whole += part;
    out += Json(std::move(whole)).dump(-1, ' ', false, Json::error_handler_t::replace);
    return;
  }
  out += '"';
}

std::string writeJSONForAgents(const Json& value, bool pretty) {
  if (pretty) {
    // Runs before the dump, so a refused value yields no text at all.
    requireFiniteNumbers(value);
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
  }
  std::string out;
  appendCompact(out, value);
  return out;
}

std::string withMembers(std::string_view object, const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out;
  out.reserve(object.size() + 64 * members.size());
  appendWithMembers(out, object, members);
  return out;
}

// Merges two sorted sequences in one pass: the members already in the text and the ones to add.
// Adding "b" with value 3 to {"a":1,"c":2} copies "a":1, writes "b":3 once "c" is reached, then
// copies "c":2. Both sides must be sorted by unescaped key, and added values are inserted as
// given, without a check that they are JSON.
void appendWithMembers(std::string& out, std::string_view object,
                       const std::vector<std::pair<std::string, std::string>>& members) {
  if (object.size() < 2 || object.front() != '{' || object.back() != '}')
    throw JSONWriteError("Members can only be added to an object.");
  out += '{';
  bool first = true;
  auto add = [&](const std::pair<std::string, std::string>& member) {
    if (!first) out += ',';
    first = false;
    appendJSONString(out, member.first);
    out += ':';
    out += member.second;
  };
  auto next = members.begin();
  std::size_t i = 1;
  while (object[i] != '}') {
    // Compact text is assumed: the key's quote is at `i` and the colon directly at keyEnd, so the
    // value starts at keyEnd + 1. White space between tokens would break these positions.
    std::size_t keyEnd = stringEnd(object, i);
    std::size_t end = valueEnd(object, keyEnd + 1);
    // Cuts off both quotes. For "ab" opening at 1, keyEnd is 5 and the key is the 2 bytes from
    // index 2.
    std::string_view key = object.substr(i + 1, keyEnd - i - 2);
    // Keys sort by their text: an escaped key is read before it is compared.
    std::string unescaped;
    if (key.find('\\') != std::string_view::npos) {
      // `key` is a view, so the unescaped text needs an owner that lives until the comparisons
      // below are done; `unescaped` is declared outside this block for that reason.
      unescaped = Json::parse(object.substr(i, keyEnd - i)).get<std::string>();
      key = unescaped;
    }
    while (next != members.end() && next->first < key) add(*next++);
    if (next != members.end() && next->first == key) {
      // The new member takes the place of the old one: the old text is not copied, and the step
      // below still moves past it.
      add(*next++);
    } else {
      if (!first) out += ',';
      first = false;
      // Copies key, colon and value in one piece exactly as they stand, so existing members are
      // not parsed or escaped again.
      out.append(object.substr(i, end - i));
    }
    i = object[end] == ',' ? end + 1 : end;
  }
  while (next != members.end()) add(*next++);
  out += '}';
}

std::string writeJSONStored(const Json& value) {
  std::string text = writeJSONForAgents(value);
  // "/" can only occur inside strings in JSON text, so every one of them is escaped.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // "a/b" becomes "a\/b", which a JSON parser reads back as "a/b".
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

Json parseJSON(std::string_view text) {
  // The library reads a raw NUL as the end of the text and would accept what precedes it.
  if (text.find('\0') != std::string_view::npos)
    throw DecodingError(DecodingError::Kind::dataCorrupted, {}, "The given data was not valid JSON.");
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception&) {
    // Not only syntax errors: a number too large for a double ("1e999") is out_of_range.
    throw DecodingError(DecodingError::Kind::dataCorrupted, {}, "The given data was not valid JSON.");
  }
}

std::string repairUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // Even for an ill-formed sequence U8_NEXT has moved `i` on, so the loop ends and each such
    // sequence gives one U+FFFD. The bytes 61 FF 62 become "a", U+FFFD, "b".
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

bool isValidUTF8(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    // ASCII is valid by itself, so the decoder is needed only for bytes from 0x80 up.
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

namespace {

// The scans read a text as parseJSON does: a UTF-8 byte-order mark at its very start is skipped,
// and a raw NUL anywhere makes it no JSON (see isJSON).
/// The parser skips a UTF-8 byte-order mark at the very start of a text; the scans do the same.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

std::size_t afterByteOrderMark(std::string_view text) {
  return text.starts_with(byteOrderMark) ? byteOrderMark.size() : 0;
}

bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipSpace(std::string_view text, std::size_t i) {
  while (i < text.size() && isJSONSpace(text[i])) ++i;
  return i;
}

/// The index after the closing quote of the string token opening at `start`; npos when the text
/// ends first.
std::size_t stringTokenEnd(std::string_view text, std::size_t start) {
  for (std::size_t i = start + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // A backslash takes the following byte with it. This makes \" part of the string, while in
      // \\" the second backslash is used up and the quote closes the token.
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

/// The index after the value that starts at `start` (no white space before it); npos when the
/// text ends first. Containers are skipped by counting brackets outside strings.
std::size_t valueTokenEnd(std::string_view text, std::size_t start) {
  if (start >= text.size()) return std::string_view::npos;
  char first = text[start];
  if (first == '"') return stringTokenEnd(text, start);
  if (first == '{' || first == '[') {
    std::size_t depth = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
      char c = text[i];
      if (c == '"') {
        i = stringTokenEnd(text, i);
        if (i == std::string_view::npos) return i;
        // Steps back onto the closing quote, because the loop's own ++i then moves to the byte
        // after it.
        --i;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }
  std::size_t i = start;
  while (i < text.size() && !isJSONSpace(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
  return i;
}

/// The text a string token stands for; only a token with escapes needs the parser.
std::string stringTokenValue(std::string_view token) {
  // Without a backslash the bytes between the quotes already are the text. With one the parser
  // decodes it, and throws a Json::exception on an invalid escape.
  if (token.find('\\') == std::string_view::npos) return std::string(token.substr(1, token.size() - 2));
  return Json::parse(token.begin(), token.end()).get<std::string>();
}

/// Writes the valid JSON value at `i` compactly (see compactJSONText) and moves `i` past it.
void appendCompactText(std::string& out, std::string_view text, std::size_t& i) {
  i = skipSpace(text, i);
  const char first = text[i];
  if (first == '{' || first == '[') {
    const bool object = first == '{';
    std::map<std::string, std::string> members;  // sorted as the writer sorts; the last of a key wins
    std::vector<std::string> elements;
    i = skipSpace(text, i + 1);
    while (text[i] != (object ? '}' : ']')) {
      // Each member is written to its own string first, because its place in the output is known
      // only once all keys of the object have been read.
      std::string member;
      if (object) {
        std::size_t keyEnd = stringTokenEnd(text, i);
        std::string key = stringTokenValue(text.substr(i, keyEnd - i));
        i = skipSpace(text, keyEnd) + 1;  // past ':'
        appendCompactText(member, text, i);
        members[std::move(key)] = std::move(member);
      } else {
        appendCompactText(member, text, i);
        elements.push_back(std::move(member));
      }
      i = skipSpace(text, i);
      // Steps over the comma and the space after it, so the loop condition sees either the next
      // member or the closing bracket.
      if (text[i] == ',') i = skipSpace(text, i + 1);
    }
    ++i;
    out += first;
    bool firstMember = true;
    if (object) {
      for (const auto& [key, member] : members) {
        if (!firstMember) out += ',';
        firstMember = false;
        appendJSONString(out, key);
        out += ':';
        out += member;
      }
    } else {
      for (const std::string& element : elements) {
        if (!firstMember) out += ',';
        firstMember = false;
        out += element;
      }
    }
    out += object ? '}' : ']';
    return;
  }
  std::size_t end = valueTokenEnd(text, i);
  if (first == '"') {
    appendJSONString(out, stringTokenValue(text.substr(i, end - i)));
  } else {
    out.append(text.substr(i, end - i));  // a number or a literal, as written
  }
  i = end;
}

/// Accepts every event: the parser alone decides whether text is JSON.
struct ValidatingSax : nlohmann::json_sax<Json> {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

JSONShape jsonShape(std::string_view text) {
  std::size_t depth = 0;
  // Starts at one value for the text itself, then counts one for each container and each comma
  // outside strings. [1,[2]] gives depth 2 and 4 values, which is exact; [] gives 2 though it
  // holds one, so `values` is a bound and not a count.
  JSONShape shape{0, 1};
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    switch (*p++) {
      case '"':
        // Skip the string: only a quote not escaped ends it.
        while (p < end) {
          char c = *p++;
          if (c == '\\') {
            ++p;
          } else if (c == '"') {
            break;
          }
        }
        break;
      case '{':
      case '[':
        shape.depth = std::max(shape.depth, ++depth);
        ++shape.values;
        break;
      case '}':
      case ']':
        // A stray closing bracket is ignored, as the unsigned depth would otherwise wrap around to
        // a huge number.
        if (depth > 0) --depth;
        break;
      case ',': ++shape.values; break;
      default: break;
    }
  }
  return shape;
}

std::size_t jsonNestingDepth(std::string_view text) { return jsonShape(text).depth; }

// Walks only the top level, jumping over each value whole. The scan goes on after a match so that
// a later duplicate wins, as it does in the parser, and stops at the first malformed or unfinished
// member with what it has found: {"a":1,"a":[2 yields 1. The result is a view into `object` and is
// valid only as long as that text.
std::optional<std::string_view> jsonMemberText(std::string_view object, std::string_view key) {
  std::size_t i = skipSpace(object, afterByteOrderMark(object));
  if (i >= object.size() || object[i] != '{') return std::nullopt;
  std::optional<std::string_view> found;
  i = skipSpace(object, i + 1);
  while (i < object.size() && object[i] == '"') {
    std::size_t keyEnd = stringTokenEnd(object, i);
    if (keyEnd == std::string_view::npos) break;
    std::string_view token = object.substr(i, keyEnd - i);
    i = skipSpace(object, keyEnd);
    if (i >= object.size() || object[i] != ':') break;
    i = skipSpace(object, i + 1);
    std::size_t valueEnd = valueTokenEnd(object, i);
    // Stops when the value is cut short, or when nothing stands between the colon and the next
    // delimiter, as in {"a":,
    if (valueEnd == std::string_view::npos || valueEnd == i) break;
    bool matches = false;
    try {
      // The key is compared decoded, so an escaped spelling matches too. A key with an invalid
      // escape counts as no match, and the scan moves on to the next member.
      matches = stringTokenValue(token) == key;
    } catch (const Json::exception&) {
    }
    if (matches) found = object.substr(i, valueEnd - i);
    i = skipSpace(object, valueEnd);
    if (i >= object.size() || object[i] != ',') break;
    i = skipSpace(object, i + 1);
  }
  return found;
}

bool isJSON(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;  // see parseJSON
  ValidatingSax sax;
  // The last argument makes the parser demand the end of the text after the value, so "1 2" is
  // refused.
  return Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
}

std::string compactJSONText(std::string_view value) {
  // Must come first: appendCompactText relies on valid input for its index steps and for decoding
  // strings.
  if (!isJSON(value)) throw DecodingError(DecodingError::Kind::dataCorrupted, {}, "The given data was not valid JSON.");
  std::string out;
  std::size_t i = afterByteOrderMark(value);
  appendCompactText(out, value, i);
  return out;
}

// Only the address of the value is kept, so the document must outlive this reader and the readers
// derived from it, which point into the same document. Passing a temporary Json would leave the
// pointer dangling.
JSONReader::JSONReader(const Json& value, CodingPath path) : value_(&value), path_(std::move(path)) {}

// Unlike the other lookups by key this does not throw when the value is not an object; it answers
// false.
bool JSONReader::has(const std::string& key) const {
  if (!value_->is_object()) return false;
  auto it = value_->find(key);
  return it != value_->end() && !it->is_null();
}

JSONReader JSONReader::operator[](const std::string& key) const {
  if (!value_->is_object()) typeMismatch("an object");
  auto it = value_->find(key);
  CodingPath childPath = path_;
  childPath.emplace_back(key);
  // An absent key is reported at the path of the object that lacks it, with the key named in the
  // message. A null is reported at the child's own path, since that place does exist.
  if (it == value_->end())
    throw DecodingError(DecodingError::Kind::keyNotFound, path_, "No value associated with key \"" + key + "\".");
  if (it->is_null())
    throw DecodingError(DecodingError::Kind::valueNotFound, childPath, "Expected a value but found null instead.");
  return JSONReader(*it, std::move(childPath));
}

std::optional<JSONReader> JSONReader::optional(const std::string& key) const {
  if (!value_->is_object()) typeMismatch("an object");
  auto it = value_->find(key);
  // Absent and null are treated alike here, but a value that is not an object still throws above.
  if (it == value_->end() || it->is_null()) return std::nullopt;
  CodingPath childPath = path_;
  childPath.emplace_back(key);
  return JSONReader(*it, std::move(childPath));
}

std::vector<std::string> JSONReader::keys() const {
  if (!value_->is_object()) typeMismatch("an object");
  std::vector<std::string> out;
  for (auto it = value_->begin(); it != value_->end(); ++it) out.push_back(it.key());
  return out;
}

std::vector<JSONReader> JSONReader::elements() const {
  if (!value_->is_array()) typeMismatch("an array");
  std::vector<JSONReader> out;
  out.reserve(value_->size());
  for (std::size_t i = 0; i < value_->size(); ++i) {
    CodingPath childPath = path_;
    // The index becomes part of the path, so a fault in the third element of "nodes" is reported
    // at "nodes[2]".
    childPath.emplace_back(i);
    out.emplace_back((*value_)[i], std::move(childPath));
  }
  return out;
}

std::string JSONReader::string() const {
  if (!value_->is_string()) typeMismatch("a string");
  return value_->get<std::string>();
}

bool JSONReader::boolean() const {
  if (!value_->is_boolean()) typeMismatch("a boolean");
  return value_->get<bool>();
}

double JSONReader::number() const {
  if (!value_->is_number()) typeMismatch("a number");
  // Integers beyond 2^53 may be rounded, as a double cannot hold all of them; integer() reads
  // those exactly.
  return value_->get<double>();
}

std::int64_t JSONReader::integer() const {
  if (value_->is_number_integer()) {
    // The library's is_number_integer is true for signed and unsigned numbers alike. Only an
    // unsigned one can exceed the int64 maximum, and without this check 9223372036854775808 would
    // come out negative.
    if (value_->is_number_unsigned() &&
        value_->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      corrupted("Parsed JSON number <" + value_->dump() + "> does not fit in Int.");
    return value_->get<std::int64_t>();
  }
  if (value_->is_number_float()) {
    double d = value_->get<double>();
    // Accepts 3.0 as 3 and refuses 3.5. The upper bound is exclusive because 2^63 is a double but
    // does not fit, whereas -2^63 fits exactly. The range has to be tested before the cast, which
    // is undefined for a value outside it.
    if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<std::int64_t>(d);
    corrupted("Parsed JSON number <" + value_->dump() + "> does not fit in Int.");
  }
  typeMismatch("an integer");
}

std::optional<std::string> JSONReader::optionalString(const std::string& key) const {
  auto v = optional(key);
  // Only an absent or null value gives nothing; a value of another type throws from string() with
  // the child's path.
  return v ? std::optional(v->string()) : std::nullopt;
}

std::optional<double> JSONReader::optionalNumber(const std::string& key) const {
  auto v = optional(key);
  return v ? std::optional(v->number()) : std::nullopt;
}

std::optional<bool> JSONReader::optionalBoolean(const std::string& key) const {
  auto v = optional(key);
  return v ? std::optional(v->boolean()) : std::nullopt;
}

void JSONReader::typeMismatch(std::string_view expected) const {
  // The error carries this reader's own path, and the message names the JSON type that was
  // actually there.
  throw DecodingError(DecodingError::Kind::typeMismatch, path_,
                      "Expected to decode " + std::string(expected) + " but found " +
                          std::string(value_->type_name()) + " instead.");
}

void JSONReader::corrupted(std::string description) const {
  throw DecodingError(DecodingError::Kind::dataCorrupted, path_, std::move(description));
}

}  // namespace quillmere
