// Ctrl+V on a real editor while the clipboard is empty, then with text on it. The empty data
// records every read of its contents: an editor must look at the formats and stop there, since
// some platforms' clipboard data without formats crashes when read.
#pragma once

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <functional>

namespace quillmere::testing {

class FormatlessData : public QMimeData {
 public:
  mutable int reads = 0;

 protected:
  QVariant retrieveData(const QString& format, QMetaType type) const override {
    ++reads;
    return QMimeData::retrieveData(format, type);
  }
};

/// Sends Ctrl+V to `editor` with an emptied clipboard (the editor survives, its text is kept and
/// the data is never read), then with "pasted" on the clipboard (it lands in the text).
inline void expectPasteSurvivesAnEmptyClipboard(QWidget* editor, const std::function<QString()>& text) {
  ASSERT_NE(editor, nullptr);
  const QPointer<QWidget> alive(editor);
  const QString before = text();
  QClipboard* clipboard = QGuiApplication::clipboard();
  struct Empty {
    const char* name;
    std::function<QMimeData*()> data;
  } empties[] = {
      {"a cleared clipboard", []() -> QMimeData* { return nullptr; }},
      {"data without formats", [] { return new FormatlessData; }},
  };
  for (const Empty& empty : empties) {
    SCOPED_TRACE(empty.name);
    QMimeData* data = empty.data();
    const QPointer<QMimeData> watched(data);
    if (data)
      clipboard->setMimeData(data);
    else
      clipboard->clear();
    QTest::keySequence(editor, QKeySequence::Paste);
    ASSERT_TRUE(alive);
    EXPECT_EQ(text(), before);
    if (auto* formatless = dynamic_cast<FormatlessData*>(watched.data())) {
      EXPECT_EQ(formatless->reads, 0);
    }
  }
  clipboard->setText(QStringLiteral("pasted"));
  QTest::keySequence(editor, QKeySequence::Paste);
  ASSERT_TRUE(alive);
  EXPECT_TRUE(text().contains(QStringLiteral("pasted"))) << text().toStdString();
  clipboard->clear();
}

}  // namespace quillmere::testing
