// VersionRefusal: a version operation that is not allowed (deleting the only version, deleting a
// version that others were forked from, and the suggestion storage's own refusals). Nothing was
// written when it is thrown; its message is the sentence a person or an assistant reads.
#pragma once

#include <string>

#include "Platform/Error.hpp"

namespace quillmere {

class VersionRefusal : public LocalizedError {
 public:
  explicit VersionRefusal(std::string message) : LocalizedError(message), message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  /// The message itself.
  std::string localizedDescription() const override { return message_; }

  /// Equal when the messages are equal.
  friend bool operator==(const VersionRefusal& a, const VersionRefusal& b) { return a.message_ == b.message_; }

 private:
  std::string message_;
};

}  // namespace quillmere
