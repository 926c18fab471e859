// The error a call throws, for tests that check its code or text.
#pragma once

#include <stdexcept>
#include <utility>

namespace quillmere::testing {

/// Runs the call and returns the Error it throws; throws std::logic_error when it throws none.
template <class Error, class Call>
Error errorOf(Call&& call) {
  try {
    std::forward<Call>(call)();
  } catch (const Error& error) {
    return error;
  }
  throw std::logic_error("expected an error that did not come");
}

}  // namespace quillmere::testing
