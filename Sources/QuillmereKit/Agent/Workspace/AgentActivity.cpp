// The JSON form of an agent activity.
#include "Agent/Workspace/AgentActivity.hpp"

namespace quillmere {

Json AgentActivity::json() const {
  Json object = {{"repo", repo}, {"file", file}, {"wrote", wrote}, {"at", at.sinceReferenceDate}};
  if (agentName) object["agentName"] = *agentName;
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
  return activity;
}

}  // namespace quillmere
