// Finding one project file of a repository from the text an assistant wrote: a path (absolute,
// "~" or relative to the root) or a file name in any letter case. Every refusal lists the
// repository's files so the assistant can pick one. The repository is scanned once per call, and
// whether a path lies inside it is decided on real paths, so a link leading out stays outside.
#include <system_error>

#include "Agent/Tools/AgentTools.hpp"
#include "Agent/Workspace/Workspace.hpp"
#include "Platform/Files.hpp"

namespace quillmere {

namespace fs = std::filesystem;

fs::path Workspace::file(std::string_view named) const {
  const std::string text = AgentTools::trimmed(named);
  const std::vector<fs::path> all = files();
  std::vector<std::optional<std::string>> relatives;
  relatives.reserve(all.size());
  std::string listing;
  for (const fs::path& file : all) {
    relatives.push_back(relativePath(file));
    if (!relatives.back()) continue;
    if (!listing.empty()) listing += ", ";
    listing += *relatives.back();
  }
  auto outside = [&] { return AgentError("That file isn't in this repo (" + name() + "). Its files: " + listing + "."); };

  if (text.starts_with('/') || text.starts_with('~')) {
    fs::path url = standardizedPath(AgentTools::expandingTilde(text));
    std::optional<std::string> relative = relativePath(url);
    if (!relative) throw outside();
    std::error_code error;
    if (!fs::exists(url, error)) throw AgentError("No project file at " + *relative + ".");
    return url;
  }

  const fs::path url = standardizedPath(root / text);
  const std::optional<std::string> relative = relativePath(url);
  if (!relative) throw outside();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (relatives[i] == relative) return all[i];
  }

  const std::string base = text.ends_with(".qmere") ? text.substr(0, text.size() - 6) : text;
  std::vector<std::size_t> matches;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (AgentTools::equalIgnoringCase(all[i].stem().string(), base)) matches.push_back(i);
  }
  if (matches.size() == 1) return all[matches.front()];
  if (matches.size() > 1) {
    std::string paths;
    for (std::size_t i : matches) {
      if (!paths.empty()) paths += " and ";
      paths += relatives[i].value_or(all[i].filename().string());
    }
    throw AgentError("\"" + text + "\" matches " + paths + "; pass the path.");
  }
  const std::string missing = "No Quillmere file \"" + text + "\" in this repo (" + name() + "). ";
  if (all.empty()) throw AgentError(missing + "It has none yet; call create_canvas to start one.");
  throw AgentError(missing + "Its files: " + listing + ".");
}

}  // namespace quillmere
