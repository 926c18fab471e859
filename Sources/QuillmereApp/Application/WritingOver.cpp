/*
 * Finds what a project file holds that the canvas lacks, and words the question asked before the
 * canvas replaces that file. The comparison yields plain titles, and the alert takes such a list,
 * or none when the file could not be read.
 */
#include "Application/WritingOver.hpp"

#include <algorithm>
#include <set>

namespace quillmere {

namespace {

// More would not fit an alert.
constexpr std::size_t titlesShown = 12;

}  // namespace

std::vector<std::string> titlesOnlyInFile(const SceneGraph& there, const SceneGraph& canvas) {
  // The set sorts the titles and merges equal ones, so two missing nodes both titled "Plan" give
  // one entry.
  std::set<std::string> titles;
  for (const auto& [id, node] : there.nodes()) {
    // Nodes are matched by id, not title: a node in the file counts as missing even when the
    // canvas has another node with the same title.
    const Node* shown = canvas.nodes().get(id);
    if (!shown || shown->label != node.label) titles.insert(node.label);
  }
  return {titles.begin(), titles.end()};
}

Dialogs::Alert writingOverAlert(const std::string& fileName, const std::optional<std::vector<std::string>>& titles) {
  const QString name = QStringLiteral("\u201C") + QString::fromStdString(fileName) + QStringLiteral("\u201D");
  QString text;
  if (!titles) {
    text = QStringLiteral("What it holds could not be read. Replacing it writes this canvas over all of it.");
  } else {
    text = QStringLiteral("It holds nodes this canvas does not have; replacing it loses them:");
    for (std::size_t i = 0; i < std::min(titlesShown, titles->size()); ++i)
      text += "\n" + QString::fromStdString((*titles)[i]);
    if (titles->size() > titlesShown)
      text += "\n" + QStringLiteral("and %1 more").arg(static_cast<qulonglong>(titles->size() - titlesShown));
  }
  return Dialogs::Alert{QStringLiteral("Replace ") + name + QStringLiteral("?"), text, {"Replace", "Cancel"}, 0};
}

}  // namespace quillmere
