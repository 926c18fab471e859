/*
 * Turns glyph texts into Qt key sequences and those into native text, and doubles the markers that
 * Qt would interpret in titles. A glyph text that cannot be read gives an empty sequence.
 */
#include "System/KeyTexts.hpp"

namespace quillmere {

QKeySequence keySequence(std::string_view glyphs) {
  struct Modifier {
    std::string_view glyph;
    Qt::KeyboardModifier modifier;
  };
  static constexpr Modifier modifiers[] = {
      {"⌘", Qt::ControlModifier}, {"⌥", Qt::AltModifier}, {"⇧", Qt::ShiftModifier}, {"⌃", Qt::MetaModifier}};
  Qt::KeyboardModifiers held;
  // Passes repeat until one strips nothing, so modifiers may come in any order: "⌥⇧⌘F" loses ⌥ and
  // ⇧ in the first pass and ⌘ in the second, leaving "F".
  for (bool found = true; found;) {
    found = false;
    for (const Modifier& m : modifiers) {
      if (glyphs.starts_with(m.glyph)) {
        held |= m.modifier;
        glyphs.remove_prefix(m.glyph.size());
        found = true;
      }
    }
  }
  if (glyphs.empty()) return {};
  // The key itself in Qt's portable form ("F11", "0", "[", "="), read without modifiers so that a
  // key such as "+" is never taken for a separator.
  const QKeySequence key = QKeySequence::fromString(QString::fromUtf8(glyphs.data(), qsizetype(glyphs.size())),
                                                    QKeySequence::PortableText);
  // Exactly one bare key may remain: a rest such as "Ctrl+F" brings its own modifier and is
  // rejected.
  if (key.count() != 1 || key[0].keyboardModifiers() != Qt::NoModifier) return {};
  return QKeySequence(QKeyCombination(held, key[0].key()));
}

QString keyText(const QKeySequence& sequence) { return sequence.toString(QKeySequence::NativeText); }

QString keyText(std::string_view glyphs) { return keyText(keySequence(glyphs)); }

QString plainActionText(const QString& text) {
  QString escaped = text;
  return escaped.replace('&', "&&");
}

QString plainWindowTitle(const QString& text) {
  QString escaped = text;
  return escaped.replace("[*]", "[*][*]");
}

}  // namespace quillmere
