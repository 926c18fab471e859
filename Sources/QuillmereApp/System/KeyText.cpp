/*
 * Spells key sequences in the platform's native form and appends them in parentheses to tooltips.
 */
#include "System/KeyText.hpp"

namespace quillmere {

QString keyText(const QKeySequence& keys) { return keys.toString(QKeySequence::NativeText); }

QString tipWithKeys(const QString& tip, const QKeySequence& keys) {
  return QStringLiteral("%1 (%2)").arg(tip, keyText(keys));
}

}  // namespace quillmere
