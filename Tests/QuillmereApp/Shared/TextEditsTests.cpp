// The multi-line editors' paste guard: which data is usable as a table, and both editors pasting
// into with an empty clipboard and with text.
#include <gtest/gtest.h>

#include <QMimeData>

#include "Pasting.hpp"
#include "Shared/TextEdits.hpp"

namespace quillmere {
namespace {

// Having a format is not enough: empty text offers "text/plain" and is still refused. HTML and
// Qt's own rich text count for the rich editor alone, plain text for both.
TEST(TextEdits, APasteIsUsableOnlyWithTextOrRichTextTheEditorTakes) {
  // The caller owns the returned data. The loop deletes it after its checks, and deleting the null
  // of the first case does nothing.
  const auto with = [](const char* format, const QByteArray& bytes) {
    auto* data = new QMimeData;
    data->setData(format, bytes);
    return data;
  };
  struct Case {
    const char* name;
    QMimeData* data;
    bool plain, rich;
  } cases[] = {
      {"no data", nullptr, false, false},
      {"no formats", new QMimeData, false, false},
      {"empty text", with("text/plain", ""), false, false},
      {"text", with("text/plain", "a"), true, true},
      {"HTML", with("text/html", "<b>a</b>"), false, true},
      {"Qt rich text", with("application/x-qrichtext", "<b>a</b>"), false, true},
      {"an image only", with("image/png", "\x89PNG"), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pasteIsUsable(c.data, false), c.plain);
    EXPECT_EQ(pasteIsUsable(c.data, true), c.rich);
    delete c.data;
  }
}

TEST(TextEdits, BothEditorsSurvivePastingAnEmptyClipboardAndPasteText) {
  PlainTextEdit plain("kept ");
  plain.show();
  // Text given up front leaves the cursor at its start, so without this the pasted word would land
  // before "kept ".
  plain.moveCursor(QTextCursor::End);
  testing::expectPasteSurvivesAnEmptyClipboard(&plain, [&] { return plain.toPlainText(); });
  // The exact text also shows that the empty clipboard added nothing.
  EXPECT_EQ(plain.toPlainText(), "kept pasted");

  TextEdit rich;
  rich.setPlainText("kept ");
  rich.show();
  rich.moveCursor(QTextCursor::End);
  testing::expectPasteSurvivesAnEmptyClipboard(&rich, [&] { return rich.toPlainText(); });
  EXPECT_EQ(rich.toPlainText(), "kept pasted");
}

}  // namespace
}  // namespace quillmere
