/*
 * Joins a tip and its shortcut's native spelling into one tooltip text.
 */
#include "System/ShortcutTips.hpp"

#include "System/KeyTexts.hpp"

namespace quillmere {

QString tipWithKeys(const QString& tip, const QKeySequence& keys) {
  return QStringLiteral("%1 (%2)").arg(tip, keyText(keys));
}

}  // namespace quillmere
