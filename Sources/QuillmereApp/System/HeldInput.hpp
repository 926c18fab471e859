// While the window waits on long work (a large change written aside, a large version read apart),
// the person's input and the windows' closes are held instead of acting on what is about to
// change, work asked for from elsewhere (a file to open, the project to close) waits behind them,
// and after a moment the pointer shows that the application is busy. Once nothing is waited on,
// the held input is delivered in the order it came, each event to where such input goes at that
// moment, as if it arrived then: a key goes to what has the keyboard in its window, and to a dialog
// that a held key opened; then the deferred work runs, in order. So input acts on the project on
// screen when it was typed, never on one opened after it.
#pragma once

#include <chrono>
#include <functional>

namespace quillmere {

class HeldInput {
 public:
  /// Starts holding. Holds nest: the input is let go when the outermost ends. Application thread only.
  static void begin();
  /// Ends a hold. When it was the outermost, the event loop delivers the held input and then the
  /// deferred work (never inside this call, so that the caller finishes what it waited for first).
  static void end();
  /// Whether input is held now, or was held and waits to be delivered. False while the held input
  /// itself is delivered: it acts as it would have then.
  static bool holding();
  /// Runs `action` once everything held before it is delivered; at once when nothing is held.
  static void afterward(std::function<void()> action);

  /// A hold that lasts its scope.
  class Scope {
   public:
    Scope() { begin(); }
    ~Scope() { end(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };

  /// How long a hold lasts before the pointer shows the application busy.
  static std::chrono::milliseconds busyAfter;
};

}  // namespace quillmere
