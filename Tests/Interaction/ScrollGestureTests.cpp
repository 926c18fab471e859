/*
 * Checks how a gesture classifier turns scroll phases, momentum phases and an over-a-selected-node
 * flag into actions, and what it remembers between events. A table test puts a fresh gesture into
 * each starting mode, sends it one event, then compares both the returned action and the mode left
 * behind. The mode is set up and read back only through classify calls, so the helpers rely on the
 * same transitions that the table checks. Two further tests feed whole event sequences to one
 * gesture, where the order of calls matters because each result depends on the earlier ones.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Interaction/ScrollGesture.hpp"

using namespace quillmere;

namespace {

enum class Mode { absent, pan, resize };

const std::vector<ScrollPhase> kAllPhases = {ScrollPhase::none,  ScrollPhase::mayBegin, ScrollPhase::began,
                                             ScrollPhase::changed, ScrollPhase::ended, ScrollPhase::cancelled};
// Leaves out none, because a momentum phase of none is what sends an event to the table rows that
// look at the ordinary phase.
const std::vector<ScrollPhase> kMomentumPhases = {ScrollPhase::mayBegin, ScrollPhase::began, ScrollPhase::changed,
                                                  ScrollPhase::ended, ScrollPhase::cancelled};

// Reaches a mode by sending one began event: over a selected node it gives resize, elsewhere pan.
// For absent no event is sent, so the gesture stays as constructed.
ScrollGesture gestureIn(Mode mode) {
  ScrollGesture gesture;
  if (mode != Mode::absent) gesture.classify(ScrollPhase::began, ScrollPhase::none, mode == Mode::resize);
  return gesture;
}

// The remembered mode, read through behaviour on a copy: a `changed` event over a selected node
// continues a resize, continues a pan, or starts a resize when nothing is remembered.
Mode modeOf(ScrollGesture gesture) {
  switch (gesture.classify(ScrollPhase::changed, ScrollPhase::none, true)) {
    case ScrollAction::resize: return Mode::resize;
    case ScrollAction::pan: return Mode::pan;
    // A beginResize result lands here: the probe had to start a resize, so no mode was remembered.
    default: return Mode::absent;
  }
}

}  // namespace

// Every row of the decision table; an absent column means "any value".
TEST(ScrollGesture, DecisionTable) {
  struct Row {
    std::vector<ScrollPhase> momenta;
    std::vector<ScrollPhase> phases;
    std::optional<bool> over;
    std::vector<Mode> before;
    ScrollAction result;
    std::optional<Mode> after;  // absent: as before
  };
  const std::vector<Mode> anyMode = {Mode::absent, Mode::pan, Mode::resize};
  const std::vector<ScrollPhase> none = {ScrollPhase::none};
  const std::vector<ScrollPhase> ending = {ScrollPhase::ended, ScrollPhase::cancelled};
  // The rows cover each combination exactly once: 180 with momentum and 36 without, 216 in all.
  // Ending a resize keeps the resize mode, which is what lets the first row ignore the momentum
  // that follows. Keep rows disjoint when editing, or two of them may demand different results for
  // one input.
  const Row rows[] = {
      {kMomentumPhases, kAllPhases, {}, {Mode::resize}, ScrollAction::ignore, Mode::resize},
      {kMomentumPhases, kAllPhases, {}, {Mode::pan}, ScrollAction::pan, Mode::pan},
      {kMomentumPhases, kAllPhases, {}, {Mode::absent}, ScrollAction::pan, Mode::absent},
      {none, none, false, anyMode, ScrollAction::pan, Mode::absent},
      {none, none, true, anyMode, ScrollAction::wheelResize, Mode::absent},
      {none, {ScrollPhase::mayBegin}, {}, anyMode, ScrollAction::ignore, std::nullopt},
      {none, {ScrollPhase::began}, false, anyMode, ScrollAction::pan, Mode::pan},
      {none, {ScrollPhase::began}, true, anyMode, ScrollAction::beginResize, Mode::resize},
      {none, {ScrollPhase::changed}, {}, {Mode::pan}, ScrollAction::pan, Mode::pan},
      {none, {ScrollPhase::changed}, {}, {Mode::resize}, ScrollAction::resize, Mode::resize},
      {none, {ScrollPhase::changed}, false, {Mode::absent}, ScrollAction::pan, Mode::pan},
      {none, {ScrollPhase::changed}, true, {Mode::absent}, ScrollAction::beginResize, Mode::resize},
      {none, ending, {}, {Mode::resize}, ScrollAction::endResize, Mode::resize},
      {none, ending, {}, {Mode::pan}, ScrollAction::pan, Mode::pan},
      {none, ending, {}, {Mode::absent}, ScrollAction::pan, Mode::absent},
  };
  int rowNumber = 0;
  for (const Row& row : rows) {
    ++rowNumber;
    for (ScrollPhase momentum : row.momenta)
      for (ScrollPhase phase : row.phases)
        for (bool over : {false, true}) {
          // A row with a fixed flag runs for that value only; a row without one runs for both.
          if (row.over && *row.over != over) continue;
          for (Mode before : row.before) {
            SCOPED_TRACE(testing::Message() << "row " << rowNumber << " momentum " << static_cast<int>(momentum)
                                            << " phase " << static_cast<int>(phase) << " over " << over
                                            << " mode " << static_cast<int>(before));
            // A new gesture for each combination keeps one check from changing the starting mode
            // of the next.
            ScrollGesture gesture = gestureIn(before);
            EXPECT_EQ(gesture.classify(phase, momentum, over), row.result);
            EXPECT_EQ(modeOf(gesture), row.after.value_or(before));
          }
        }
  }
}

TEST(ScrollGesture, ResizeGestureThenMomentumIsIgnored) {
  ScrollGesture gesture;
  EXPECT_EQ(gesture.classify(ScrollPhase::mayBegin, ScrollPhase::none, true), ScrollAction::ignore);
  EXPECT_EQ(gesture.classify(ScrollPhase::began, ScrollPhase::none, true), ScrollAction::beginResize);
  // The flag is now false, yet the resize goes on: the choice made at began holds until the
  // gesture is over.
  EXPECT_EQ(gesture.classify(ScrollPhase::changed, ScrollPhase::none, false), ScrollAction::resize);
  EXPECT_EQ(gesture.classify(ScrollPhase::ended, ScrollPhase::none, false), ScrollAction::endResize);
  for (ScrollPhase momentum : {ScrollPhase::began, ScrollPhase::changed, ScrollPhase::ended})
    EXPECT_EQ(gesture.classify(ScrollPhase::none, momentum, true), ScrollAction::ignore);
  // A wheel event forgets the gesture.
  EXPECT_EQ(gesture.classify(ScrollPhase::none, ScrollPhase::none, false), ScrollAction::pan);
  // Equality with a new gesture shows that no state is left, which the returned pan alone would
  // not prove.
  EXPECT_EQ(gesture, ScrollGesture());
}

TEST(ScrollGesture, PanGestureKeepsPanningOverSelectedNodes) {
  ScrollGesture gesture;
  EXPECT_EQ(gesture.classify(ScrollPhase::began, ScrollPhase::none, false), ScrollAction::pan);
  // Moving over a selected node in mid-gesture must not turn a pan into a resize, and the same
  // holds through the end and the momentum below.
  EXPECT_EQ(gesture.classify(ScrollPhase::changed, ScrollPhase::none, true), ScrollAction::pan);
  EXPECT_EQ(gesture.classify(ScrollPhase::ended, ScrollPhase::none, true), ScrollAction::pan);
  for (ScrollPhase momentum : {ScrollPhase::began, ScrollPhase::changed, ScrollPhase::ended})
    EXPECT_EQ(gesture.classify(ScrollPhase::none, momentum, true), ScrollAction::pan);
  // The next gesture decides anew.
  EXPECT_EQ(gesture.classify(ScrollPhase::began, ScrollPhase::none, true), ScrollAction::beginResize);
}
