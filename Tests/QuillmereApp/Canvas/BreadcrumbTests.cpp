#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTest>

#include "Application/ProjectController.hpp"
#include "Canvas/Breadcrumb.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

const QString chevron = QStringLiteral("  \u203A  ");

TEST(Breadcrumb, SegmentStyles) {
  using R = BreadcrumbRun;
  struct Case {
    const char* name;
    QStringList segments;
    std::vector<R> runs;
  } cases[] = {
      {"none", {}, {}},
      {"one segment is the last: semibold label, no separator",
       {"v3 pricing"},
       {R{"v3 pricing", ColourRole::label, QFont::DemiBold}}},
      {"three segments",
       {"Plans", "v2", "v3"},
       {R{"Plans", ColourRole::secondary, QFont::Normal}, R{chevron, ColourRole::tertiary, QFont::Normal},
        R{"v2", ColourRole::secondary, QFont::Normal}, R{chevron, ColourRole::tertiary, QFont::Normal},
        R{"v3", ColourRole::label, QFont::DemiBold}}},
      {"empty segments keep their places", {"", ""},
       {R{"", ColourRole::secondary, QFont::Normal}, R{chevron, ColourRole::tertiary, QFont::Normal},
        R{"", ColourRole::label, QFont::DemiBold}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(breadcrumbRuns(c.segments), c.runs);
  }
}

// A hidden pill keeps no text: its owner would otherwise measure and reserve room for it.
TEST(Breadcrumb, NoneOrAnEmptyListHidesThePillAndClearsItsText) {
  QWidget canvas;
  Breadcrumb crumb(&canvas);
  canvas.show();
  crumb.show(QStringList{"v1 first"});
  EXPECT_TRUE(crumb.isVisible());
  EXPECT_EQ(crumb.text(), "v1 first");
  const QSize shown = crumb.sizeHint();
  crumb.show(std::nullopt);
  EXPECT_FALSE(crumb.isVisible());
  EXPECT_EQ(crumb.text(), "");
  EXPECT_EQ(crumb.accessibleName(), "");
  EXPECT_LT(crumb.sizeHint().width(), shown.width());
  crumb.show(QStringList{"v2"});
  EXPECT_TRUE(crumb.isVisible());
  crumb.show(QStringList{});
  EXPECT_FALSE(crumb.isVisible());
  EXPECT_EQ(crumb.text(), "");
  crumb.show(QStringList{"a", "b"});
  EXPECT_TRUE(crumb.isVisible());
  EXPECT_EQ(crumb.text(), "a" + chevron + "b");
}

TEST(Breadcrumb, SizeFollowsTheTextWithItsInsetsAndAPressCallsOnClick) {
  Breadcrumb crumb;
  EXPECT_EQ(crumb.toolTip(), "Show all versions");
  EXPECT_EQ(crumb.cornerRadius(), 10);
  crumb.show(QStringList{"v12 a rather long name"});
  const QSize short_ = crumb.sizeHint();
  crumb.show(QStringList{"v12 a rather long name", "and more"});
  EXPECT_GT(crumb.sizeHint().width(), short_.width());
  EXPECT_EQ(crumb.sizeHint().height(), short_.height());
  const qreal textWidth = QFontMetricsF(Breadcrumb::fontOf(crumb.runs()[0])).horizontalAdvance(crumb.runs()[0].text);
  EXPECT_GE(crumb.sizeHint().width(), qCeil(textWidth) + 24);
  EXPECT_LT(crumb.minimumSizeHint().width(), short_.width());

  crumb.resize(crumb.sizeHint());
  QTest::mouseClick(&crumb, Qt::LeftButton);  // no callback: nothing happens
  int clicks = 0;
  crumb.onClick = [&] { ++clicks; };
  QTest::mousePress(&crumb, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(crumb.cursor().shape(), Qt::PointingHandCursor);
}

TEST(Breadcrumb, NamesThatLookLikeMarkupArePaintedAsTheirCharacters) {
  testing::PaletteScope palette(Appearance::light);
  // Rich text would draw "<b>bold</b>" as four letters; plain text draws all eleven characters.
  Breadcrumb markup;
  markup.show(QStringList{"<b>bold</b>"});
  EXPECT_EQ(markup.text(), "<b>bold</b>");
  const qreal width = QFontMetricsF(Breadcrumb::fontOf(markup.runs()[0])).horizontalAdvance("<b>bold</b>");
  EXPECT_GE(markup.sizeHint().width(), qCeil(width) + 24);
  markup.resize(markup.sizeHint());
  const QImage image = markup.grab().toImage();
  // Ink reaches the end of the full text, well past where "bold" alone would end.
  const QColor fill = image.pixelColor(6, image.height() / 2);
  const int boldEnd = 12 + qCeil(QFontMetricsF(Breadcrumb::fontOf(markup.runs()[0])).horizontalAdvance("bold"));
  int inked = 0;
  for (int x = boldEnd + 20; x < 12 + qFloor(width); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (!testing::near(image.pixelColor(x, y), fill, 40)) ++inked;
  EXPECT_GT(inked, 10);
}

TEST(Breadcrumb, TextThatDoesNotFitIsCutInTheMiddle) {
  const std::vector<BreadcrumbRun> runs = breadcrumbRuns({"Quarterly planning notes", "v14 usage-based pricing"});
  const auto widthOf = [](const std::vector<BreadcrumbRun>& each) {
    qreal total = 0;
    for (const auto& run : each) total += QFontMetricsF(Breadcrumb::fontOf(run)).horizontalAdvance(run.text);
    return total;
  };
  const qreal full = widthOf(runs);
  EXPECT_EQ(elideRunsInMiddle(runs, &Breadcrumb::fontOf, full + 1), runs);
  EXPECT_TRUE(elideRunsInMiddle({}, &Breadcrumb::fontOf, -5).empty());  // a pill squeezed below its insets
  for (const qreal width : {full * 0.6, full * 0.3, 20.0, 1.0}) {
    SCOPED_TRACE(width);
    const auto cut = elideRunsInMiddle(runs, &Breadcrumb::fontOf, width);
    QString text;
    for (const auto& run : cut) text += run.text;
    EXPECT_EQ(text.count(QChar(0x2026)), 1);
    if (width > 20) {
      EXPECT_LE(widthOf(cut), width);
      EXPECT_TRUE(text.startsWith("Qu"));
      EXPECT_TRUE(text.endsWith("ng"));
      // The styles stay with their characters: the tail is still the semibold last segment.
      EXPECT_EQ(cut.back().weight, QFont::DemiBold);
      EXPECT_EQ(cut.front().colour, ColourRole::secondary);
    }
  }
}

// A notice too wide for its pill is said in fewer words before any word of it is cut; only in its
// last form do the name and the path give up characters, never the words around them.
TEST(Breadcrumb, ANoticeIsSaidInTheLongestFormThatFits) {
  using Cut = NoticePiece::Cut;
  const QFont font = Breadcrumb::fontOf(BreadcrumbRun{QString(), ColourRole::label, QFont::DemiBold});
  const QFontMetricsF metrics(font);
  const std::vector<NoticeForm> forms = {
      {{"Open the long form of this notice for “"}, {"plan.qmere", Cut::middle}, {"”, which now sits in “"},
       {"/home/someone/notes/ideas-renamed", Cut::head}, {"”."}},
      {{"Open “"}, {"plan.qmere", Cut::middle}, {"” in “"}, {"/home/someone/notes/ideas-renamed", Cut::head}, {"”."}},
  };
  const QString longest = noticeText(forms[0]);
  const QString shorter = noticeText(forms[1]);
  const qreal shorterWidth = metrics.horizontalAdvance(shorter);
  struct Case {
    const char* name;
    qreal width;
    QString whole;  // the text said whole, or empty when the last form is cut
  } cases[] = {
      {"room for the whole", metrics.horizontalAdvance(longest), longest},
      {"room for the shorter form", shorterWidth + 1, shorter},
      {"the shorter form cut", shorterWidth - 40, {}},
      {"barely any room", 60, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString shown = fittedNotice(forms, font, c.width);
    if (!c.whole.isEmpty()) {
      EXPECT_EQ(shown, c.whole);
      continue;
    }
    // The words stay whole; the path loses its head first (it is the widest), keeping its last folder.
    EXPECT_TRUE(shown.startsWith("Open “")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("” in “…")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("”.")) << shown.toStdString();
    if (c.width > 100) {
      EXPECT_LE(metrics.horizontalAdvance(shown), c.width);
      EXPECT_TRUE(shown.contains("“plan.qmere”")) << shown.toStdString();
      EXPECT_TRUE(shown.contains("“…/ideas-renamed”") || shown.contains("“…/notes/ideas-renamed”")) << shown.toStdString();
    } else {
      // Each cut piece keeps a character: what is left is still more than the room.
      EXPECT_EQ(shown, "Open “p…” in “…d”.");
    }
  }
  EXPECT_EQ(fittedNotice({}, font, 100), "");

  // The pill paints the fitted form and takes no more room than it needs, and its text stays whole.
  QWidget canvas;
  Breadcrumb pill(&canvas);
  pill.showNotice(forms);
  EXPECT_EQ(pill.text(), longest);
  EXPECT_EQ(pill.widthWithin(10000), pill.sizeHint().width());
  const int room = qCeil(shorterWidth) + 24 + 30;
  const int taken = pill.widthWithin(room);
  EXPECT_LT(taken, room);
  pill.resize(taken, pill.sizeHint().height());
  EXPECT_EQ(pill.shownText(), shorter);
  pill.show(QStringList{"plain"});  // plain segments again: no forms linger
  EXPECT_EQ(pill.widthWithin(10), 10);
}

// The gone-file notice in the room a canvas between both panes leaves it, down to the least a
// notice is shown in: every width says the file's name, what happened and what to do; the name
// alone loses characters, in its middle, and no word is ever cut.
TEST(Breadcrumb, TheGoneFileNoticeKeepsItsKeyWordsInANarrowCanvas) {
  const QFont font = Breadcrumb::fontOf(BreadcrumbRun{QString(), ColourRole::label, QFont::DemiBold});
  const QFontMetricsF metrics(font);
  const std::optional<std::filesystem::path> moved = std::filesystem::path("/home/someone/notes-renamed/b.qmere");
  for (const char* name : {"b.qmere", "plan.qmere", "a-plan-with-a-rather-long-name.qmere"}) {
    for (const bool wasMoved : {false, true}) {
      const std::vector<NoticeForm> forms = fileGoneNoticeForms(name, wasMoved ? moved : std::nullopt);
      for (const qreal width : {160.0, 200.0, 240.0, 288.0, 358.0, 480.0}) {
        SCOPED_TRACE(std::string(name) + (wasMoved ? " moved " : " deleted ") + std::to_string(int(width)));
        const QString shown = fittedNotice(forms, font, width);
        EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
        const qsizetype open = shown.indexOf(u'\u201C');
        const qsizetype close = shown.indexOf(u'\u201D', open + 1);
        ASSERT_GE(open, 0) << shown.toStdString();
        ASSERT_GT(close, open) << shown.toStdString();
        const QString shownName = shown.mid(open + 1, close - open - 1);
        // The name whole, or cut in its middle keeping both ends: at least 8 characters of it where
        // the canvas leaves the notice a third of the least window's canvas.
        if (shownName != name) {
          EXPECT_TRUE(shownName.contains(u'\u2026')) << shown.toStdString();
          EXPECT_TRUE(shownName.startsWith(QString(name).left(1))) << shown.toStdString();
          EXPECT_TRUE(shownName.endsWith(QString(name).right(1))) << shown.toStdString();
          if (width >= 240) EXPECT_GE(shownName.size(), 9) << shown.toStdString();
        }
        // What happened and what to do, in whole words.
        EXPECT_TRUE(shown.contains(wasMoved ? "\u201D moved" : "\u201D deleted") ||
                    shown.contains(wasMoved ? "\u201D was moved" : "\u201D was deleted"))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains("Save\u2026")) << shown.toStdString();
        // Outside the quoted name and place, no "…" but Save's own.
        QString words = shown;
        words.remove(QRegularExpression(QStringLiteral("\u201C[^\u201D]*\u201D")));
        EXPECT_EQ(words.count(u'\u2026'), words.count("Save\u2026")) << shown.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace quillmere
