// The scene outline: a scene document as compact indented text that an assistant reads faster than
// the JSON. A header line, an optional categories line, then the child-of hierarchy depth-first from
// the roots, one line per node and two spaces per level, with relates-to connections as extra lines
// under the node they start from. Every node is written once; the text depends on the document only.
#pragma once

#include <string>
#include <string_view>

#include "Agent/Document/SceneDocument.hpp"

namespace quillmere::SceneOutline {

/// The outline's lines joined by "\n" (none after the last). Never fails: handles without an entry
/// are skipped (roots, children) or written with an empty title (relates-to targets).
std::string text(const SceneDocument& document);

/// The text on one line: pieces between line breaks (LF, CR, CR LF, VT, FF, NEL, LS, PS) with runs
/// of spaces and tabs made single and trimmed, empty pieces dropped, the rest joined by " / ".
std::string oneLine(std::string_view text);

}  // namespace quillmere::SceneOutline
