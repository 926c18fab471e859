// The base of the errors a person or an assistant can meet (SQLiteError, ProjectError,
// VersionRefusal, AgentError, AssistantError, …). Callers at the edge catch this one type and show
// its localized description: a tool call turns it into an error result, a menu command into an alert.
#pragma once

#include <stdexcept>
#include <string>

namespace quillmere {

class LocalizedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  /// The sentence to show; what() unless the error words itself differently.
  virtual std::string localizedDescription() const { return what(); }
};

/// The text to show for any exception: the localized description when it has one.
inline std::string localizedDescription(const std::exception& error) {
  if (const auto* localized = dynamic_cast<const LocalizedError*>(&error)) return localized->localizedDescription();
  return error.what();
}

}  // namespace quillmere
