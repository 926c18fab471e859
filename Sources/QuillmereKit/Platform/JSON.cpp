#include "Platform/JSON.hpp"

#include <cmath>
#include <limits>

#include <unicode/utf8.h>

namespace quillmere {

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

DecodingError::DecodingError(Kind kind, CodingPath path, std::string description)
    : std::runtime_error(codingPathText(path).empty() ? description
                                                      : codingPathText(path) + ": " + description),
      kind(kind),
      codingPath(std::move(path)),
      description(std::move(description)) {}

void requireFiniteNumbers(const Json& value) {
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

std::string writeJSONForAgents(const Json& value, bool pretty) {
  requireFiniteNumbers(value);
  return value.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace);
}

std::string writeJSONStored(const Json& value) {
  std::string text = writeJSONForAgents(value);
  // "/" can only occur inside strings in JSON text, so every one of them is escaped.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

Json parseJSON(std::string_view text) {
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
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

JSONReader::JSONReader(const Json& value, CodingPath path) : value_(&value), path_(std::move(path)) {}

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
  if (it == value_->end())
    throw DecodingError(DecodingError::Kind::keyNotFound, path_, "No value associated with key \"" + key + "\".");
  if (it->is_null())
    throw DecodingError(DecodingError::Kind::valueNotFound, childPath, "Expected a value but found null instead.");
  return JSONReader(*it, std::move(childPath));
}

std::optional<JSONReader> JSONReader::optional(const std::string& key) const {
  if (!value_->is_object()) typeMismatch("an object");
  auto it = value_->find(key);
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
  return value_->get<double>();
}

std::int64_t JSONReader::integer() const {
  if (value_->is_number_integer()) {
    if (value_->is_number_unsigned() &&
        value_->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      corrupted("Parsed JSON number <" + value_->dump() + "> does not fit in Int.");
    return value_->get<std::int64_t>();
  }
  if (value_->is_number_float()) {
    double d = value_->get<double>();
    if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<std::int64_t>(d);
    corrupted("Parsed JSON number <" + value_->dump() + "> does not fit in Int.");
  }
  typeMismatch("an integer");
}

std::optional<std::string> JSONReader::optionalString(const std::string& key) const {
  auto v = optional(key);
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
  throw DecodingError(DecodingError::Kind::typeMismatch, path_,
                      "Expected to decode " + std::string(expected) + " but found " +
                          std::string(value_->type_name()) + " instead.");
}

void JSONReader::corrupted(std::string description) const {
  throw DecodingError(DecodingError::Kind::dataCorrupted, path_, std::move(description));
}

}  // namespace quillmere
