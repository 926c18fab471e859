// The versions' texts and the plain decisions behind the Version menu: a version's label, the title
// button's and the breadcrumb's texts, the default export name, the lineage the menu lists with its
// row titles, the refusal and confirmation of a delete, the prompts' names, stepping, and what
// follows the deletion of the shown version. Names from the file stay plain text here; menus double
// their "&" where they are shown.
#pragma once

#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Model/Identifiers.hpp"
#include "Model/ProjectMetadata.hpp"

namespace quillmere {

/// "v3 pricing"; "v3" for an unnamed version.
QString versionLabel(const Version& version);
/// The title button's text: "v3  pricing" (two spaces); "v3" unnamed.
QString versionTitle(const Version& version);
/// What follows the title while a version is unseen: two spaces and a black circle.
QString unseenMarker();
/// The breadcrumb's segments: the label, followed by "  ·  current" while comparing.
QStringList versionBreadcrumb(const Version& version, bool comparing);

/// The default base name of an exported image: the file's name lowercased, split at every code point
/// that is neither a letter nor a digit, joined with "-", then "-v" and the number ("v" and the
/// number alone when no piece is left).
QString versionExportName(const std::filesystem::path& file, std::int64_t number);

/// One row of the lineage: a version and how many copies deep it lies.
struct LineageRow {
  Version version;
  int depth = 0;
  friend bool operator==(const LineageRow&, const LineageRow&) = default;
};
/// The versions depth first: each root (no parent, or a parent no longer listed) in list order,
/// then its copies by number, each followed by its own copies.
std::vector<LineageRow> versionLineage(const std::vector<Version>& versions);

/// The deepest indentation a version row gets.
inline constexpr int maxRowIndentation = 15;
/// A row's title: "v5   pricing   ✦ Scout" (three spaces between the parts; "agent" without a name).
QString versionRowTitle(const Version& version);
/// The row's menu text: leading spaces for its indentation, the depth cut to 15, and "&" doubled.
QString versionRowText(const Version& version, int depth);

/// The widest a version's name is shown in a menu row, in pixels of the menu's font, so that the
/// Version menu and its "Open in Split" submenu fit the screen side by side.
inline constexpr int menuNameWidth = 280;
/// The versions with each name cut to `width` pixels of `metrics`, ending in "…" when cut.
std::vector<Version> withMenuNames(std::vector<Version> versions, const QFontMetrics& metrics,
                                   int width = menuNameWidth);

/// The refusal of deleting a version with copies: "v2 has copies: v4, v7. Delete those first."
QString copiesRefusal(const Version& version, const std::vector<Version>& copies);
/// The versions copied from `id`, in list order.
std::vector<Version> copiesOf(const VersionID& id, const std::vector<Version>& versions);
/// The delete confirmation: "Delete v3 “pricing”?", "Delete v3?" unnamed.
QString deleteConfirmation(const Version& version);
/// The rename prompt's title: "Rename v3".
QString renameTitle(const Version& version);

/// The longest name a version keeps, in characters as a person perceives them.
inline constexpr std::size_t maxVersionNameLength = 80;
/// The name as stored: white space and line breaks trimmed from both ends, then cut to 80
/// grapheme clusters (a letter keeps its combining marks).
std::string versionName(std::string_view typed);

/// Where stepping by `offset` from the shown version lands, as a position in the list; nothing
/// (a beep) when the shown version is not listed or the step leaves the list.
std::optional<std::size_t> stepTarget(const std::vector<Version>& versions, const VersionID& shown, int offset);

/// The version the session moves to after its shown version was deleted: the one the store made
/// current when it can be read and shown, else the first remaining one, else none (the project
/// closes).
std::optional<VersionID> versionAfterDelete(const std::optional<VersionID>& storeCurrent,
                                            const std::vector<Version>& remaining);

}  // namespace quillmere
