// Writing the scene outline: tables built in one pass over nodes and connections, then one
// depth-first walk from the roots that visits each node once.
#include "Agent/Document/SceneOutline.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Model/NodeColour.hpp"

namespace quillmere::SceneOutline {

namespace {

constexpr std::string_view emDash = " \u2014 ";

/// The length of the line break starting at `i`, or 0 when none starts there.
std::size_t lineBreakLength(std::string_view text, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  if (c >= 0x0A && c <= 0x0C) return 1;  // LF, VT, FF
  std::string_view rest = text.substr(i);
  if (rest.starts_with("\u0085")) return 2;
  if (rest.starts_with("\u2028") || rest.starts_with("\u2029")) return 3;
  return 0;
}

/// Runs of spaces and tabs made single, none at either end.
void appendCollapsed(std::string& out, std::string_view piece) {
  std::size_t start = out.size();
  bool pendingSpace = false;
  for (char c : piece) {
    if (c == ' ' || c == '\t') {
      pendingSpace = out.size() > start;
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out += c;
  }
}

std::string_view glyph(std::string_view shape) {
  if (shape == SceneDocument::ShapeName::circle) return " \u25CB";
  if (shape == SceneDocument::ShapeName::diamond) return " \u25C7";
  return {};
}

std::string plural(std::int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

/// Appends the text flattened to one line (see oneLine).
void appendOneLine(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  std::size_t pieceStart = 0;
  auto flush = [&](std::size_t end) {
    std::size_t before = out.size();
    if (before > start) out += " / ";
    std::size_t mark = out.size();
    appendCollapsed(out, text.substr(pieceStart, end - pieceStart));
    if (out.size() == mark) out.resize(before);  // an empty piece adds nothing, not even " / "
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (std::size_t length = lineBreakLength(text, i)) {
      flush(i);
      i += length;
      pieceStart = i;
    } else {
      ++i;
    }
  }
  flush(text.size());
}

void describe(std::string& line, const SceneDocument::NodeEntry& entry) {
  line += entry.handle;
  line += glyph(entry.shape);
  line += ' ';
  if (entry.title.empty()) {
    line += "(untitled)";
  } else {
    appendOneLine(line, entry.title);
  }
  if (!entry.detail.empty()) {
    line += emDash;
    appendOneLine(line, entry.detail);
  }
  if (entry.category) {
    line += " {";
    appendOneLine(line, *entry.category);
    line += '}';
  }
  if (entry.createdBy == "agent") line += " \u00B7agent";
}

/// What is known about one node entry beyond the entry itself.
struct Slot {
  // The texts of the child-of connections into this node, by parent handle.
  std::vector<std::pair<std::string_view, const std::string*>> childOfTexts;
  // The relates-to connections from this node: target handle and text, in the order of the edges.
  std::vector<std::pair<std::string_view, const std::string*>> relatesTo;
  bool visited = false;
};

}  // namespace

std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendOneLine(out, text);
  return out;
}

std::string text(const SceneDocument& document) {
  // Node entries by handle (the first entry of a handle wins; documents have unique handles).
  std::unordered_map<std::string_view, std::size_t> indexOf;
  indexOf.reserve(document.nodes.size());
  for (std::size_t i = 0; i < document.nodes.size(); ++i) indexOf.emplace(document.nodes[i].handle, i);
  auto find = [&](std::string_view handle) -> std::optional<std::size_t> {
    auto found = indexOf.find(handle);
    return found == indexOf.end() ? std::nullopt : std::optional(found->second);
  };

  // Connections are filed under the node they are written with; those whose node has no entry
  // are never written.
  std::vector<Slot> slots(document.nodes.size());
  for (const auto& edge : document.edges) {
    if (edge.child && edge.parent) {
      if (auto child = find(*edge.child)) slots[*child].childOfTexts.emplace_back(*edge.parent, &edge.text);
    } else if (edge.from && edge.to) {
      if (auto from = find(*edge.from)) slots[*from].relatesTo.emplace_back(*edge.to, &edge.text);
    }
  }

  std::string out;
  out += document.project;
  out += emDash;
  out += document.ref;
  out += emDash;
  out += plural(document.counts.nodes, "node", "nodes");
  out += ", ";
  out += plural(document.counts.edges, "connection", "connections");

  if (document.categories) {
    out += "\nCategories: ";
    bool first = true;
    for (const NodeCategory& category : *document.categories) {
      if (!first) out += "; ";
      first = false;
      out += category.name;
      out += " (";
      out += rawValue(category.colour);
      out += ')';
      if (!category.meaning.empty()) {
        out += emDash;
        appendOneLine(out, category.meaning);
      }
    }
  }

  // An explicit stack instead of recursion: a long chain of children must not exhaust the call
  // stack. Children are pushed in reverse so that they are visited in order, each subtree whole.
  struct Visit {
    std::string_view handle;
    std::size_t depth;
    std::optional<std::string_view> via;
  };
  // Indentation stops growing past this depth: a damaged or hostile file can hold a chain a
  // million levels deep, and indenting every level would make the text grow with the square of
  // the depth. No canvas a person reads is that deep.
  constexpr std::size_t maxIndentedDepth = 64;
  auto indent = [&](std::size_t depth) { out.append(2 * std::min(depth, maxIndentedDepth), ' '); };
  std::vector<Visit> pending;
  for (auto it = document.roots.rbegin(); it != document.roots.rend(); ++it) pending.push_back({*it, 0, std::nullopt});

  while (!pending.empty()) {
    Visit visit = pending.back();
    pending.pop_back();
    auto index = find(visit.handle);
    if (!index || slots[*index].visited) continue;
    Slot& slot = slots[*index];
    slot.visited = true;
    const SceneDocument::NodeEntry& entry = document.nodes[*index];

    out += '\n';
    indent(visit.depth);
    describe(out, entry);
    if (visit.via) {
      // The last connection of a (parent, child) pair holds, as a table keyed by the pair would.
      auto label = std::find_if(slot.childOfTexts.rbegin(), slot.childOfTexts.rend(),
                                [&](const auto& text) { return text.first == *visit.via; });
      if (label != slot.childOfTexts.rend() && !label->second->empty()) {
        out += "  [";
        appendOneLine(out, *label->second);
        out += ']';
      }
    }
    bool anyOther = false;
    for (const std::string& parent : entry.parents) {
      if (visit.via && parent == *visit.via) continue;
      out += anyOther ? ", " : "  (also under ";
      out += parent;
      anyOther = true;
    }
    if (anyOther) out += ')';

    for (const auto& [to, label] : slot.relatesTo) {
      out += '\n';
      indent(visit.depth + 1);
      out += "\u2194 ";
      out += to;
      out += ' ';
      if (auto target = find(to)) {
        const std::string& title = document.nodes[*target].title;
        if (title.empty()) {
          out += "(untitled)";
        } else {
          appendOneLine(out, title);
        }
      }
      if (!label->empty()) {
        out += "  [";
        appendOneLine(out, *label);
        out += ']';
      }
    }

    for (auto it = entry.children.rbegin(); it != entry.children.rend(); ++it)
      pending.push_back({*it, visit.depth + 1, visit.handle});
  }
  return out;
}

}  // namespace quillmere::SceneOutline
