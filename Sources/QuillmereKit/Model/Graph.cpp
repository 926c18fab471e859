#include "Model/Graph.hpp"

#include "Platform/Unicode.hpp"

namespace quillmere {

std::optional<NodeShape> nodeShapeFromRawValue(std::int64_t code) {
  if (code < 0 || code > 2) return std::nullopt;
  return static_cast<NodeShape>(code);
}

std::optional<EdgeKind> edgeKindFromRawValue(std::int64_t code) {
  if (code < 0 || code > 1) return std::nullopt;
  return static_cast<EdgeKind>(code);
}

Json NodeGeometry::toJSON() const {
  return Json{{"position", Json::array({position.x, position.y})}, {"scale", scale}};
}

NodeGeometry NodeGeometry::fromJSON(const JSONReader& reader) {
  NodeGeometry g;
  auto point = reader["position"].elements();
  if (point.size() != 2) reader["position"].corrupted("A point is an array of two numbers.");
  g.position = {point[0].number(), point[1].number()};
  g.scale = reader["scale"].number();
  return g;
}

Node Node::make(NodeID id, NodeHandle handle, NodeShape shape, NodeGeometry geometry, std::string label,
                std::string detail, std::optional<std::string> icon, std::optional<std::string> category,
                std::optional<PaletteColour> colour, std::optional<NodeFormat> format, std::optional<double> z,
                bool userPlaced, Date createdAt, ChangeOrigin createdBy, std::optional<std::string> agentName) {
  Node n;
  n.id = id;
  n.handle = handle;
  n.shape = shape;
  n.geometry = geometry;
  n.label = std::move(label);
  n.detail = std::move(detail);
  n.icon = std::move(icon);
  n.category = std::move(category);
  n.colour = colour;
  n.format = format;
  n.z = z.value_or(static_cast<double>(handle.number));
  n.userPlaced = userPlaced;
  n.createdAt = createdAt;
  n.createdBy = createdBy;
  n.agentName = std::move(agentName);
  return n;
}

namespace {
NodeShape shapeFromJSON(const JSONReader& reader) {
  std::int64_t code = reader.integer();
  auto shape = nodeShapeFromRawValue(code);
  if (!shape) reader.corrupted("Cannot initialize NodeShape from invalid Int value " + std::to_string(code));
  return *shape;
}

EdgeKind kindFromJSON(const JSONReader& reader) {
  std::int64_t code = reader.integer();
  auto kind = edgeKindFromRawValue(code);
  if (!kind) reader.corrupted("Cannot initialize EdgeKind from invalid Int value " + std::to_string(code));
  return *kind;
}
}  // namespace

Json Node::toJSON() const {
  Json j{{"id", id.toJSON()},
         {"handle", handle.toJSON()},
         {"shape", static_cast<int>(shape)},
         {"geometry", geometry.toJSON()},
         {"label", label},
         {"detail", detail},
         {"z", z},
         {"userPlaced", userPlaced},
         {"createdAt", createdAt.sinceReferenceDate},
         {"createdBy", quillmere::toJSON(createdBy)}};
  if (icon) j["icon"] = *icon;
  if (category) j["category"] = *category;
  if (colour) j["colour"] = quillmere::toJSON(*colour);
  if (format) j["format"] = quillmere::toJSON(*format);
  if (agentName) j["agentName"] = *agentName;
  return j;
}

Node Node::fromJSON(const JSONReader& reader) {
  Node n;
  n.id = NodeID::fromJSON(reader["id"]);
  n.handle = NodeHandle::fromJSON(reader["handle"]);
  n.shape = shapeFromJSON(reader["shape"]);
  n.geometry = NodeGeometry::fromJSON(reader["geometry"]);
  n.label = reader["label"].string();
  n.detail = reader.optionalString("detail").value_or("");
  n.icon = reader.optionalString("icon");
  n.category = reader.optionalString("category");
  if (auto colour = reader.optionalString("colour")) n.colour = paletteColourFromName(*colour);
  if (auto format = reader.optionalString("format")) n.format = nodeFormatFromName(*format);
  n.z = reader.optionalNumber("z").value_or(static_cast<double>(n.handle.number));
  n.userPlaced = reader["userPlaced"].boolean();
  n.createdAt = Date{reader["createdAt"].number()};
  auto createdBy = reader.optional("createdBy");
  n.createdBy = createdBy ? changeOriginFromJSON(*createdBy) : ChangeOrigin::user;
  n.agentName = reader.optionalString("agentName");
  return n;
}

bool textsEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || unicode::canonicallyEqual(*a, *b);
}

bool operator==(const Node& a, const Node& b) {
  return a.id == b.id && a.handle == b.handle && a.shape == b.shape && a.geometry == b.geometry &&
         unicode::canonicallyEqual(a.label, b.label) && unicode::canonicallyEqual(a.detail, b.detail) &&
         textsEqual(a.icon, b.icon) && textsEqual(a.category, b.category) && a.colour == b.colour &&
         a.format == b.format && a.z == b.z && a.userPlaced == b.userPlaced && a.createdAt == b.createdAt &&
         a.createdBy == b.createdBy && textsEqual(a.agentName, b.agentName);
}

Edge Edge::reversed() const {
  Edge e = *this;
  std::swap(e.source, e.target);
  return e;
}

Json Edge::toJSON() const {
  Json j{{"id", id.toJSON()},
         {"source", source.toJSON()},
         {"target", target.toJSON()},
         {"kind", static_cast<int>(kind)},
         {"label", label},
         {"createdBy", quillmere::toJSON(createdBy)}};
  if (agentName) j["agentName"] = *agentName;
  return j;
}

Edge Edge::fromJSON(const JSONReader& reader) {
  Edge e;
  e.id = EdgeID::fromJSON(reader["id"]);
  e.source = NodeID::fromJSON(reader["source"]);
  e.target = NodeID::fromJSON(reader["target"]);
  e.kind = kindFromJSON(reader["kind"]);
  e.label = reader.optionalString("label").value_or("");
  auto createdBy = reader.optional("createdBy");
  e.createdBy = createdBy ? changeOriginFromJSON(*createdBy) : ChangeOrigin::user;
  e.agentName = reader.optionalString("agentName");
  return e;
}

bool operator==(const Edge& a, const Edge& b) {
  return a.id == b.id && a.source == b.source && a.target == b.target && a.kind == b.kind &&
         unicode::canonicallyEqual(a.label, b.label) && a.createdBy == b.createdBy &&
         textsEqual(a.agentName, b.agentName);
}

}  // namespace quillmere
