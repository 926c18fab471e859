// Qt's text layout behind the kit's text engine. Every line keeps the QTextLayout it was made in
// (shared, never laid out again), so it can be measured and drawn later. Qt breaks lines only at
// U+2028, so line feeds and the other paragraph breaks are mapped to it one unit for one, keeping
// UTF-16 offsets; the carriage return of a CR LF pair becomes a zero-width space so the pair
// still ends a single line.
#include "QtTextEngine.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace quillmere {
namespace {

// Fonts resolved for this device take one point as one pixel.
const QImage& device72() {
  static const QImage image = [] {
    QImage made(1, 1, QImage::Format_ARGB32_Premultiplied);
    made.setDotsPerMeterX(2835);  // 72 dpi
    made.setDotsPerMeterY(2835);
    return made;
  }();
  return image;
}

QFont labelFont(const QString& family, double size) {
  QFont font(family);
  font.setPointSizeF(size > 0 ? size : 0.01);
  font.setHintingPreference(QFont::PreferNoHinting);
  return QFont(font, &device72());
}

QString layoutText(const std::string& utf8) {
  QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    char16_t unit = text[i].unicode();
    if (unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      text[i] = QChar(0x200B);
    } else if (unit == u'\n' || unit == u'\r' || unit == 0x0B || unit == 0x0C || unit == 0x85 || unit == 0x2029) {
      text[i] = QChar::LineSeparator;
    }
  }
  return text;
}

std::shared_ptr<QTextLayout> makeLayout(const QString& text, const QFont& font, QTextOption::WrapMode wrap) {
  auto layout = std::make_shared<QTextLayout>(text, font, &device72());
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(wrap);
  option.setUseDesignMetrics(true);
  option.setTabStopDistance(28);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  return layout;
}

// A line's height from the font's metrics, unrounded (Qt's own height is rounded up).
double lineHeight(const QTextLine& line) { return line.ascent() + line.descent() + std::max(0.0, line.leading()); }

// Qt opens an empty line after a final line break; the text has no such line.
int usedLineCount(const QTextLayout& layout) {
  int count = layout.lineCount();
  if (count > 1 && layout.lineAt(count - 1).textLength() == 0) --count;
  return count;
}

// Lays the whole layout out at one width, lines stacked from y = 0 downwards; returns the height
// of the lines used.
double layOut(QTextLayout& layout, double width) {
  double y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLeadingIncluded(true);
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += lineHeight(line);
  }
  layout.endLayout();
  int used = usedLineCount(layout);
  if (used == 0) return 0;
  QTextLine last = layout.lineAt(used - 1);
  return last.y() + lineHeight(last);
}

constexpr double unboundedWidth = 1e7;

bool isTrailingWhitespace(QChar c) {
  return c.isSpace() || c == QChar::LineSeparator || c.unicode() == 0x200B;
}

// Widths without trailing white space, measured on their own: Qt counts hanging spaces in the
// natural width of an unwrapped line but not in that of a wrapped one.
double unwrappedWidth(const QString& text, const QFont& font);

class QtLine : public TextLine {
 public:
  QtLine(std::shared_ptr<QTextLayout> layout, int index, std::int64_t offset)
      : layout_(std::move(layout)), index_(index) {
    QTextLine line = layout_->lineAt(index_);
    range_ = {offset + line.textStart(), line.textLength()};
    QString characters = text();
    qsizetype visibleLength = characters.size();
    while (visibleLength > 0 && isTrailingWhitespace(characters[visibleLength - 1])) --visibleLength;
    if (visibleLength == characters.size()) {
      visible_ = line.naturalTextWidth();
    } else {
      visible_ = visibleLength > 0 ? unwrappedWidth(characters.left(visibleLength), layout_->font()) : 0;
      QString trailing = characters.mid(visibleLength);
      trailing.remove(QChar::LineSeparator).remove(QChar(0x200B));
      trailingWidth_ = QFontMetricsF(layout_->font(), &device72()).horizontalAdvance(trailing);
    }
  }

  double typographicWidth() const override { return visible_ + trailingWidth_; }
  double trailingWhitespaceWidth() const override { return trailingWidth_; }
  TextRange stringRange() const override { return range_; }

  QTextLine qtLine() const { return layout_->lineAt(index_); }
  const QTextLayout& layout() const { return *layout_; }
  QString text() const {
    QTextLine line = qtLine();
    return layout_->text().mid(line.textStart(), line.textLength());
  }

 private:
  std::shared_ptr<QTextLayout> layout_;
  int index_;
  TextRange range_;
  double visible_ = 0;
  double trailingWidth_ = 0;
};

// One unbroken line of a text, its range counted from `offset`. A line break inside it takes no
// room and breaks nothing (Qt would end the line there and drop the rest).
TextLineRef singleLine(QString text, const QFont& font, std::int64_t offset) {
  text.replace(QChar::LineSeparator, QChar(0x200B));
  auto layout = makeLayout(text, font, QTextOption::NoWrap);
  layout->beginLayout();
  QTextLine line = layout->createLine();
  line.setLeadingIncluded(true);
  line.setLineWidth(unboundedWidth);
  layout->endLayout();
  return std::make_shared<QtLine>(std::move(layout), 0, offset);
}

double unwrappedWidth(const QString& text, const QFont& font) {
  auto layout = makeLayout(text, font, QTextOption::NoWrap);
  layout->beginLayout();
  QTextLine line = layout->createLine();
  line.setLineWidth(unboundedWidth);
  layout->endLayout();
  return line.naturalTextWidth();
}

class QtFramesetter : public Framesetter {
 public:
  QtFramesetter(QString text, QFont font, TextAlignment alignment)
      : text_(std::move(text)), font_(std::move(font)), alignment_(alignment) {}

  double suggestedHeight(double width) const override {
    if (text_.isEmpty()) return 0;
    auto layout = makeLayout(text_, font_, QTextOption::WrapAtWordBoundaryOrAnywhere);
    return layOut(*layout, width);
  }

  FrameLines frame(Size size) const override {
    FrameLines result;
    if (text_.isEmpty()) return result;
    auto layout = makeLayout(text_, font_, QTextOption::WrapAtWordBoundaryOrAnywhere);
    layOut(*layout, size.width);
    for (int i = 0; i < usedLineCount(*layout); ++i) {
      QTextLine line = layout->lineAt(i);
      // Only lines that fit wholly; the tolerance absorbs the rounding of summed heights.
      if (line.y() + lineHeight(line) > size.height + 1e-6) break;
      auto made = std::make_shared<QtLine>(layout, i, 0);
      double x = alignment_ == TextAlignment::centred ? (size.width - made->visibleWidth()) / 2 : 0;
      result.origins.push_back({x, size.height - line.y() - line.ascent()});
      result.lines.push_back(std::move(made));
    }
    return result;
  }

 private:
  QString text_;
  QFont font_;
  TextAlignment alignment_;
};

class QtTypesetter : public Typesetter {
 public:
  QtTypesetter(QString text, QFont font) : text_(std::move(text)), font_(std::move(font)) {}

  std::int64_t length() const override { return text_.size(); }

  std::int64_t suggestLineBreak(std::int64_t start, double width) const override {
    if (start < 0 || start >= text_.size()) return 0;
    auto layout = makeLayout(text_.mid(start), font_, QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(width);
    layout->endLayout();
    return line.isValid() ? line.textLength() : 0;
  }

  TextLineRef line(std::int64_t start, std::int64_t length) const override {
    start = std::clamp<std::int64_t>(start, 0, text_.size());
    length = std::clamp<std::int64_t>(length, 0, text_.size() - start);
    return singleLine(text_.mid(start, length), font_, start);
  }

 private:
  QString text_;
  QFont font_;
};

}  // namespace

QtTextEngine::QtTextEngine() {
  family_ = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  if (family_.isEmpty()) family_ = QStringLiteral("Helvetica");
}

QtTextEngine::QtTextEngine(QString family) : family_(std::move(family)) {}

std::shared_ptr<QtTextEngine> QtTextEngine::fromFontFile(const QString& path) {
  int id = QFontDatabase::addApplicationFont(path);
  if (id < 0) return nullptr;
  QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) return nullptr;
  return std::make_shared<QtTextEngine>(families.first());
}

std::unique_ptr<Framesetter> QtTextEngine::framesetter(const AttributedText& text) const {
  return std::make_unique<QtFramesetter>(layoutText(text.text), labelFont(family_, text.fontSize), text.alignment);
}

std::unique_ptr<Typesetter> QtTextEngine::typesetter(const AttributedText& text) const {
  return std::make_unique<QtTypesetter>(layoutText(text.text), labelFont(family_, text.fontSize));
}

TextLineRef QtTextEngine::line(const AttributedText& text) const {
  return singleLine(layoutText(text.text), labelFont(family_, text.fontSize), 0);
}

TextLineRef QtTextEngine::truncatedLine(const TextLine& line, double width, const TextLine& token) const {
  auto* source = dynamic_cast<const QtLine*>(&line);
  auto* tokenLine = dynamic_cast<const QtLine*>(&token);
  if (!source || !tokenLine) return nullptr;
  if (source->typographicWidth() <= width) return std::make_shared<QtLine>(*source);
  if (tokenLine->typographicWidth() > width) return nullptr;

  // Keep the longest run of whole characters that leaves room for the token.
  const QTextLayout& layout = source->layout();
  QTextLine qtLine = source->qtLine();
  const int start = qtLine.textStart();
  const int end = start + qtLine.textLength();
  const double available = width - tokenLine->typographicWidth();
  const double left = qtLine.cursorToX(start);
  int kept = start;
  for (int next = layout.nextCursorPosition(kept); next > kept && next <= end; next = layout.nextCursorPosition(kept)) {
    if (qtLine.cursorToX(next) - left > available) break;
    kept = next;
  }
  QString text = layout.text().mid(start, kept - start) + tokenLine->text();
  return singleLine(text, layout.font(), source->stringRange().location);
}

FontMetrics QtTextEngine::fontMetrics(double fontSize) const {
  QFontMetricsF metrics(labelFont(family_, fontSize), &device72());
  return {metrics.ascent(), metrics.descent(), metrics.leading()};
}

void QtTextEngine::draw(const TextLine& line, QPainter& painter, const QPointF& baseline) {
  auto* qt = dynamic_cast<const QtLine*>(&line);
  if (!qt) return;
  QTextLine qtLine = qt->qtLine();
  qtLine.draw(&painter, QPointF(baseline.x() - qtLine.x(), baseline.y() - qtLine.y() - qtLine.ascent()));
}

QString QtTextEngine::text(const TextLine& line) {
  auto* qt = dynamic_cast<const QtLine*>(&line);
  return qt ? qt->text() : QString();
}

}  // namespace quillmere
