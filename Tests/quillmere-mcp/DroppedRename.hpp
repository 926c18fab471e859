// What an assistant meets once the server had to drop its rename of the plan's node to "Assistant":
// the files beside the project went while a reader kept the commit in them, and a database browser
// renamed the node "Browser" since.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/Files.hpp"
#include "ServerProcess.hpp"
#include "Support/FoundOnDisk.hpp"

namespace quillmere::testing {

/// The call `tool` is refused once, naming the title, and recorded for the window that drew it (with
/// `announcedAt`, the record made then stands: the window is not told twice); the call after reads
/// the browser's title; the server ends cleanly and the file holds that title alone. The refused
/// call's text comes back.
inline std::string expectTheDroppedRenameToldOnce(ServerProcess& server, const ServerWorld& world,
                                                  const std::filesystem::path& plan, const std::string& tool,
                                                  std::optional<double> announcedAt = std::nullopt) {
  const ToolAnswer next = server.callTool(tool, {{"project", "plan"}});
  EXPECT_TRUE(next.isError) << next.text;
  EXPECT_NE(next.text.find("could not be kept"), std::string::npos) << next.text;
  EXPECT_NE(next.text.find("\u201CAssistant\u201D"), std::string::npos) << next.text;
  const std::optional<AgentActivity> activity = ProjectDirectory::activity(PreferencesFile(world.preferences()));
  EXPECT_TRUE(activity.has_value());
  if (activity) {
    EXPECT_EQ(resolvedPath(activity->file), resolvedPath(plan));
    EXPECT_EQ(activity->dropped, std::optional(std::vector<std::string>{"Assistant"}));
    if (announcedAt) {
      EXPECT_EQ(activity->at.sinceReferenceDate, *announcedAt) << "recorded again";
    }
  }
  const ToolAnswer again = server.callTool("get_outline", {{"project", "plan"}});
  EXPECT_FALSE(again.isError) << again.text;
  EXPECT_NE(again.text.find("Browser"), std::string::npos) << again.text;
  EXPECT_EQ(server.finish(), 0);
  const FoundOnDisk found = foundOnDisk(plan);
  EXPECT_EQ(found.integrity, "ok");
  EXPECT_EQ(found.titles, (std::set<std::string>{"Browser"}));
  return next.text;
}

}  // namespace quillmere::testing
