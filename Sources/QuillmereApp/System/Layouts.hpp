// Emptying a layout that windows rebuild from scratch.
#pragma once

class QLayout;

namespace quillmere {

/// Removes every item of `layout` and of the layouts inside it, hiding their widgets at once and
/// deleting them once their events are done: a button may be rebuilding its window from its own click.
void clearLayout(QLayout* layout);

}  // namespace quillmere
