// The scroll decision rules, applied first match first.
#include "Interaction/ScrollGesture.hpp"

namespace quillmere {

// Turns each scroll event into an action, with `mode_` carrying the choice made at a gesture's
// start to its later events, which must therefore reach the same object in order.
ScrollAction ScrollGesture::classify(ScrollPhase phase, ScrollPhase momentum, bool overSelectedNode) {
  // An empty `mode_` compares unequal to `resize`, so momentum without a remembered gesture pans.
  if (momentum != ScrollPhase::none) return mode_ == Mode::resize ? ScrollAction::ignore : ScrollAction::pan;
  switch (phase) {
    case ScrollPhase::none:
      mode_.reset();
      return overSelectedNode ? ScrollAction::wheelResize : ScrollAction::pan;
    case ScrollPhase::mayBegin:
      return ScrollAction::ignore;
    case ScrollPhase::changed:
      if (mode_) return *mode_ == Mode::resize ? ScrollAction::resize : ScrollAction::pan;
      [[fallthrough]];  // a gesture whose beginning was missed starts here
    case ScrollPhase::began:
      mode_ = overSelectedNode ? Mode::resize : Mode::pan;
      return overSelectedNode ? ScrollAction::beginResize : ScrollAction::pan;
    case ScrollPhase::ended:
    case ScrollPhase::cancelled:
      // `mode_` stays set here, because the momentum events that follow still read it to be
      // ignored after a resize.
      return mode_ == Mode::resize ? ScrollAction::endResize : ScrollAction::pan;
  }
  return ScrollAction::ignore;
}

}  // namespace quillmere
