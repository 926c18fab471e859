#include "System/ShortcutTips.hpp"

namespace quillmere {

QString tipWithKeys(const QString& tip, const QKeySequence& keys) {
  return QStringLiteral("%1 (%2)").arg(tip, keys.toString(QKeySequence::NativeText));
}

}  // namespace quillmere
