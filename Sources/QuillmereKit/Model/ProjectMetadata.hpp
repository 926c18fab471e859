// The listing record of one saved version of a project.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Model/ChangeOrigin.hpp"
#include "Model/Identifiers.hpp"
#include "Platform/Time.hpp"

namespace quillmere {

struct Version {
  VersionID id;
  std::int64_t number = 0;  // shown as "v" and the number
  std::optional<VersionID> parentID;
  Date createdAt;
  std::string name;
  ChangeOrigin createdBy = ChangeOrigin::user;
  std::optional<std::string> agentName;
  std::int64_t nodeCount = 0;

  friend bool operator==(const Version& a, const Version& b);
};

}  // namespace quillmere
