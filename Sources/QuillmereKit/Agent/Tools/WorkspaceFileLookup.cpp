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

namespace {

/// The path of `file` below `root` as written, links left unresolved; nothing outside it.
std::optional<std::string> lexicalRelativePath(const fs::path& file, const fs::path& root) {
  std::string path = standardizedPath(file).string();
  std::string prefix = root.string();
  if (!prefix.ends_with('/')) prefix += '/';
  if (!path.starts_with(prefix)) return std::nullopt;
  return path.substr(prefix.size());
}

}  // namespace

fs::path Workspace::file(std::string_view named) const {
  const std::string text = AgentTools::trimmed(named);
  const Scan found = scan();
  const std::vector<fs::path>& all = found.files;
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
  // A file below the root that is itself a link whose real path lies outside it. Saying so tells
  // the assistant why a file it can see in the repository is refused.
  auto linkOut = [&](const std::string& path) {
    std::string text = path + " is a link to a file outside this repository. ";
    if (listing.empty()) return AgentError(text + "It has no Quillmere files of its own yet; call create_canvas to start one.");
    return AgentError(text + "Its files: " + listing + ".");
  };
  auto refuseOutside = [&](const fs::path& url) -> AgentError {
    std::error_code error;
    std::optional<std::string> lexical = lexicalRelativePath(url, root);
    if (lexical && fs::is_symlink(fs::symlink_status(url, error))) return linkOut(*lexical);
    return outside();
  };

  if (text.starts_with('/') || text.starts_with('~')) {
    fs::path url = standardizedPath(AgentTools::expandingTilde(text));
    std::optional<std::string> relative = relativePath(url);
    if (!relative) throw refuseOutside(url);
    std::error_code error;
    if (!fs::exists(url, error)) throw AgentError("No project file at " + *relative + ".");
    return url;
  }

  const fs::path url = standardizedPath(root / text);
  const std::optional<std::string> relative = relativePath(url);
  if (!relative) throw refuseOutside(url);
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
  for (const fs::path& link : found.outside) {
    if (AgentTools::equalIgnoringCase(link.stem().string(), base))
      throw linkOut(lexicalRelativePath(link, root).value_or(link.filename().string()));
  }
  const std::string missing = "No Quillmere file \"" + text + "\" in this repo (" + name() + "). ";
  if (all.empty()) throw AgentError(missing + "It has none yet; call create_canvas to start one.");
  throw AgentError(missing + "Its files: " + listing + ".");
}

}  // namespace quillmere
