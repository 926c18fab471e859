// Label text in the application is laid out by Qt's text engine; the kit itself knows only the
// TextEngine interface.
#pragma once

namespace quillmere {

/// Installs the Qt text engine for every label layout. Call once, after the QApplication exists.
void installTextEngine();

}  // namespace quillmere
