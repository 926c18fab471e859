// The file write of a large change (a whole canvas deleted, undone, redone, pasted) on a thread of
// its own, so that the window's thread never stalls for the seconds it takes: meanwhile that thread
// runs a local event loop that keeps drawing the canvas as it was, while the input and the windows'
// closes are held (HeldInput) and reach their widgets in order once the write ended and its change
// was taken in (so a key pressed meanwhile acts on the new graph, and a window closed meanwhile
// closes with the change in its file). Whatever else would use the project's connection waits for
// the end (running()).
#pragma once

#include <functional>

namespace quillmere {

class WriteAside {
 public:
  /// Runs `write` on a thread of its own and returns once it ended, passing on its failure. Input
  /// and closes held meanwhile are delivered, in order, by the event loop afterwards. Only on the
  /// application's thread; never while another write runs.
  static void run(const std::function<void()>& write);
  /// As run, for a small write that only waits for the disk's flush: it leaves no memory to give back.
  static void runSmall(const std::function<void()>& write);
  /// Whether a write runs now.
  static bool running();

  /// Called on the application's thread from inside the local loop before the write starts, which
  /// waits for it: what it does happens while the write is under way (tests).
  static std::function<void()> beforeWriting;

 private:
  static void runOnWriter(const std::function<void()>& write, bool giveBackMemory);
};

}  // namespace quillmere
