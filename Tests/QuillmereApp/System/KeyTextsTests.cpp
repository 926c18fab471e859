#include <gtest/gtest.h>

#include "System/Dialogs.hpp"
#include "System/KeyTexts.hpp"

namespace quillmere {
namespace {

TEST(KeyTexts, GlyphKeysReadAsTheDesktopWritesThem) {
  struct Case {
    const char* glyphs;
    const char* text;
  };
  const Case cases[] = {
      {"⌥⌘L", "Ctrl+Alt+L"},       // a desktop may take it: kept as written
      {"⌃⌘S", "Meta+Ctrl+S"},      // Control is Meta here
      {"⇧⌘0", "Ctrl+Shift+0"},     // Show Start Window: the same key as Zoom to Fit, with Shift
      {"⌘0", "Ctrl+0"},
      {"⌥⇧⌘F", "Ctrl+Alt+Shift+F"},
      {"⌘[", "Ctrl+["},
      {"⌘=", "Ctrl+="},
      {"⌘-", "Ctrl+-"},
      {"⌘/", "Ctrl+/"},
      {"F11", "F11"},
      {"", ""},
      {"⌘", ""},  // a modifier without a key is no key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glyphs);
    EXPECT_EQ(keyText(c.glyphs).toStdString(), c.text);
  }
}

TEST(KeyTexts, TextsFromFilesAreShownLiterally) {
  EXPECT_EQ(plainActionText("R&D plan").toStdString(), "R&&D plan");
  EXPECT_EQ(plainActionText("plain").toStdString(), "plain");
  EXPECT_EQ(plainWindowTitle("draft[*] — not saved").toStdString(), "draft[*][*] — not saved");
}

TEST(Dialogs, SavedFilesEndInTheProjectExtension) {
  struct Case {
    const char* chosen;
    const char* result;
  };
  const Case cases[] = {
      {"/a/Ideas", "/a/Ideas.qmere"},
      {"/a/Ideas.qmere", "/a/Ideas.qmere"},
      {"/a/notes.txt", "/a/notes.txt.qmere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(withProjectExtension(c.chosen).string(), c.result);
  }
}

}  // namespace
}  // namespace quillmere
