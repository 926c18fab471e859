// The sidebar's two tabs. Their raw values are what the preference "sidebarTab" stores (2 means
// files, any other value versions) and the activity strip's button tags.
#pragma once

#include <cstdint>
#include <optional>

namespace quillmere {

enum class SidebarTab { versions = 0, files = 2 };

/// The tab a stored "sidebarTab" value names: files for exactly 2, versions for anything else.
inline SidebarTab sidebarTabFromPreference(std::optional<std::int64_t> value) {
  return value == 2 ? SidebarTab::files : SidebarTab::versions;
}

/// The tab of a button tag: 0 and 2 name tabs, any other tag none.
inline std::optional<SidebarTab> sidebarTabFromTag(int tag) {
  if (tag == 0) return SidebarTab::versions;
  if (tag == 2) return SidebarTab::files;
  return std::nullopt;
}

}  // namespace quillmere
