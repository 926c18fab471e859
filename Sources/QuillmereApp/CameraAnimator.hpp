// A camera's glide from one view to another. This is the stand-in until the canvas lands: nothing
// glides yet, so stopping only records that no glide runs.
#pragma once

namespace quillmere {

class CameraAnimator {
 public:
  /// Whether a glide is in progress.
  bool isRunning() const { return running_; }
  /// Stops a glide in progress; nothing when none runs.
  void stop() { running_ = false; }

 private:
  bool running_ = false;
};

}  // namespace quillmere
