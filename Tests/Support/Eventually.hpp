// Waiting on another program or thread without a timed test: a bound no machine comes near.
#pragma once

#include <chrono>
#include <thread>

namespace quillmere::testing {

/// Whether `done` holds, asked again until it does or the bound passes.
template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  for (auto deadline = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < deadline;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace quillmere::testing
