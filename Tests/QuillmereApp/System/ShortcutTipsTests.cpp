/*
 * Checks that tipWithKeys puts the shortcut in parentheses after the tip, modifiers first, as in
 * "Zoom in (Ctrl+=)".
 */
#include <gtest/gtest.h>

#include "System/ShortcutTips.hpp"

namespace quillmere {
namespace {

TEST(ShortcutTips, TipsNameTheKeysAsThePlatformWritesThem) {
  struct Case {
    QKeySequence keys;
    const char* tip;
    const char* expected;
  } cases[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_Equal), "Zoom in", "Zoom in (Ctrl+=)"},
      {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L), "Show or hide the side bar", "Show or hide the side bar (Ctrl+Alt+L)"},
      {QKeySequence(Qt::CTRL | Qt::Key_Slash), "Show or hide shortcuts", "Show or hide shortcuts (Ctrl+/)"},
  };
  // The sequences are built from key codes, so the expected key text comes entirely from the
  // formatting under test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(tipWithKeys(QString::fromUtf8(c.tip), c.keys), QString::fromUtf8(c.expected));
  }
}

}  // namespace
}  // namespace quillmere
