// The JSON form of an agent activity.
#include "Agent/Workspace/AgentActivity.hpp"

namespace quillmere {

Json AgentActivity::json() const {
  Json object = {{"repo", repo}, {"file", file}, {"wrote", wrote}, {"at", at.sinceReferenceDate}};
  if (agentName) object["agentName"] = *agentName;
  if (dropped) object["dropped"] = *dropped;
  return object;
}

AgentActivity AgentActivity::fromJSON(const Json& json) {
  JSONReader reader(json);
  AgentActivity activity;
  activity.repo = reader["repo"].string();
  activity.file = reader["file"].string();
  activity.agentName = reader.optionalString("agentName");
  activity.wrote = reader["wrote"].boolean();
  activity.at = Date{reader["at"].number()};
  // Written by a server that knows it; anything but a list of texts counts as absent.
  if (const auto found = json.find("dropped"); found != json.end() && found->is_array()) {
    std::vector<std::string> titles;
    for (const Json& title : *found)
      if (title.is_string()) titles.push_back(title.get<std::string>());
    activity.dropped = std::move(titles);
  }
  return activity;
}

}  // namespace quillmere
