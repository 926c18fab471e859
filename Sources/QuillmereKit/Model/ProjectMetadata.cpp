/*
 * Compares two version records field by field; names match when canonically equal, so a composed
 * and a decomposed accent do not differ.
 */
#include "Model/ProjectMetadata.hpp"

#include "Model/Graph.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere {

bool operator==(const Version& a, const Version& b) {
  return a.id == b.id && a.number == b.number && a.parentID == b.parentID && a.createdAt == b.createdAt &&
         unicode::canonicallyEqual(a.name, b.name) && a.createdBy == b.createdBy &&
         textsEqual(a.agentName, b.agentName) && a.nodeCount == b.nodeCount;
}

}  // namespace quillmere
