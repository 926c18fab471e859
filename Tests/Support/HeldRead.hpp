// Another program holding a read transaction on a project file (the HoldRead helper): while it
// lives, no checkpoint can move frames it may still read, and the log keeps them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace quillmere::testing {

class HeldRead {
 public:
  /// Starts the helper on `file` and returns once it holds its snapshot (or failed to). `idle`:
  /// it only keeps the file open after one read, holding no snapshot.
  explicit HeldRead(const std::filesystem::path& file, bool idle = false);
  /// Ends the read (if still held) and waits for the helper to exit.
  ~HeldRead();
  HeldRead(const HeldRead&) = delete;
  HeldRead& operator=(const HeldRead&) = delete;

  /// Whether the helper holds its snapshot.
  bool holding() const { return holding_; }
  /// Ends the read and waits until the helper has closed the file; true when it exited cleanly.
  bool end();
  /// Kills the helper (SIGKILL) while it holds the file, as a crash or a power loss ends it: it
  /// closes nothing and copies nothing.
  void crash();

  /// The same kind of program running `sql` on `file` in a transaction of its own; true when it
  /// committed.
  static bool run(const std::filesystem::path& file, const std::string& sql);
  /// The same kind of program copying the log into the file (a passive checkpoint), leaving it as
  /// it is; true when every frame was copied.
  static bool checkpoint(const std::filesystem::path& file);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool holding_ = false;
};

}  // namespace quillmere::testing
