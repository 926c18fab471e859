// Writing the scene outline: tables built in one pass over nodes and connections, then one
// depth-first walk from the roots that visits each node once.
#include "Agent/SceneOutline.hpp"

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Model/NodeColour.hpp"

namespace quillmere::SceneOutline {

namespace {

constexpr std::string_view emDash = " \u2014 ";

/// The length of the line break starting at `i`, or 0 when none starts there.
std::size_t lineBreakLength(std::string_view text, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  // CR followed by LF counts as one break of two bytes; a lone CR, even as the last byte, is one.
  if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  if (c >= 0x0A && c <= 0x0C) return 1;  // LF, VT, FF
  std::string_view rest = text.substr(i);
  // The lengths are UTF-8 byte counts, so the caller steps over the whole encoded character: two
  // bytes for U+0085, three for U+2028 and U+2029.
  if (rest.starts_with("\u0085")) return 2;
  if (rest.starts_with("\u2028") || rest.starts_with("\u2029")) return 3;
  return 0;
}

/// Runs of spaces and tabs made single, none at either end.
void appendCollapsed(std::string& out, std::string_view piece) {
  // `out` may already hold earlier text, so "at the start" means nothing added since this mark. A
  // space is only remembered until a later character needs it, which drops trailing ones: "  a \t
  // b " adds "a b".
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

// The mark carries its own leading space, so any other shape adds nothing at all to the line.
std::string_view glyph(std::string_view shape) {
  if (shape == SceneDocument::ShapeName::circle) return " \u25CB";
  if (shape == SceneDocument::ShapeName::diamond) return " \u25C7";
  return {};
}

std::string plural(std::int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The standard library has no hash for pairs. Multiplying only the first hash makes the order
// count, so parent and child swapped normally hash differently.
struct PairHash {
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const noexcept {
    return std::hash<std::string_view>()(p.first) * 31 ^ std::hash<std::string_view>()(p.second);
  }
};

// A diamond n7 titled "Launch" with detail "soon", category "Risk" and made by the agent reads "n7
// ◇ Launch — soon {Risk} ·agent".
void describe(std::string& line, const SceneDocument::NodeEntry& entry) {
  line += entry.handle;
  line += glyph(entry.shape);
  line += ' ';
  if (entry.title.empty()) {
    line += "(untitled)";
  } else {
    line += oneLine(entry.title);
  }
  if (!entry.detail.empty()) {
    line += emDash;
    line += oneLine(entry.detail);
  }
  if (entry.category) {
    line += " {";
    line += oneLine(*entry.category);
    line += '}';
  }
  if (entry.createdBy == "agent") line += " \u00B7agent";
}

}  // namespace

// Each line break becomes " / " and blank lines vanish: "a\r\n\n b  c" gives "a / b c".
std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pieceStart = 0;
  auto flush = [&](std::size_t end) {
    std::size_t before = out.size();
    // The separator goes in before it is known whether the piece holds anything; if it doesn't,
    // the resize below takes it back.
    if (before > 0) out += " / ";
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
      // Stepping by single bytes is fine in UTF-8, since the continuation bytes of a character
      // never match the first byte of a break.
      ++i;
    }
  }
  // The last piece has no break after it, so it is written here.
  flush(text.size());
  return out;
}

std::string text(const SceneDocument& document) {
  // The tables hold views and pointers into `document`, which must stay unchanged until the walk
  // ends. If a handle occurs twice, `emplace` keeps the first node.
  std::unordered_map<std::string_view, const SceneDocument::NodeEntry*> entries;
  entries.reserve(document.nodes.size());
  for (const auto& node : document.nodes) entries.emplace(node.handle, &node);

  std::unordered_map<std::pair<std::string_view, std::string_view>, const std::string*, PairHash> childOfTexts;
  std::unordered_map<std::string_view, std::vector<std::pair<std::string_view, const std::string*>>> relatesTo;
  for (const auto& edge : document.edges) {
    if (edge.child && edge.parent) {
      // The key is parent first, as in the lookup during the walk. A repeated pair keeps the text
      // of its last connection.
      childOfTexts[{*edge.parent, *edge.child}] = &edge.text;
    } else if (edge.from && edge.to) {
      // Filed under `from` only, so the connection is listed once, below that node.
      relatesTo[*edge.from].emplace_back(*edge.to, &edge.text);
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
        out += oneLine(category.meaning);
      }
    }
  }

  // An explicit stack instead of recursion: a long chain of children must not exhaust the call
  // stack. Children are pushed in reverse so that they are visited in order, each subtree whole.
  struct Visit {
    std::string_view handle;
    std::size_t depth;
    // The parent this visit came from; empty for a root.
    std::optional<std::string_view> via;
  };
  std::unordered_set<std::string_view> visited;
  visited.reserve(document.nodes.size());
  std::vector<Visit> pending;
  for (auto it = document.roots.rbegin(); it != document.roots.rend(); ++it) pending.push_back({*it, 0, std::nullopt});

  while (!pending.empty()) {
    Visit visit = pending.back();
    pending.pop_back();
    auto found = entries.find(visit.handle);
    // Handles without a node are skipped. A node with several parents is written where the walk
    // first reaches it, and this check also ends any loop among children.
    if (found == entries.end() || !visited.insert(visit.handle).second) continue;
    const SceneDocument::NodeEntry& entry = *found->second;

    out += '\n';
    out.append(2 * visit.depth, ' ');
    describe(out, entry);
    if (visit.via) {
      auto label = childOfTexts.find({*visit.via, visit.handle});
      if (label != childOfTexts.end() && !label->second->empty()) {
        out += "  [";
        out += oneLine(*label->second);
        out += ']';
      }
    }
    bool anyOther = false;
    // Names the parents the indentation doesn't show: a node with parents n1 and n2, reached
    // through n1, gets "(also under n2)". A root lists all of its parents.
    for (const std::string& parent : entry.parents) {
      if (visit.via && parent == *visit.via) continue;
      out += anyOther ? ", " : "  (also under ";
      out += parent;
      anyOther = true;
    }
    if (anyOther) out += ')';

    if (auto lines = relatesTo.find(visit.handle); lines != relatesTo.end()) {
      for (const auto& [to, label] : lines->second) {
        out += '\n';
        // Indented like a child, but written before the children, which are still waiting on the
        // stack.
        out.append(2 * (visit.depth + 1), ' ');
        out += "\u2194 ";
        out += to;
        out += ' ';
        // A target that isn't among the nodes is shown by its handle alone.
        if (auto target = entries.find(to); target != entries.end()) {
          out += target->second->title.empty() ? "(untitled)" : oneLine(target->second->title);
        }
        if (!label->empty()) {
          out += "  [";
          out += oneLine(*label);
          out += ']';
        }
      }
    }

    // A child may be pushed by several parents, since `visited` is checked only on popping. With
    // children n2 and n3, n3 is pushed first, so n2 and its subtree come out before n3.
    for (auto it = entry.children.rbegin(); it != entry.children.rend(); ++it)
      pending.push_back({*it, visit.depth + 1, visit.handle});
  }
  return out;
}

}  // namespace quillmere::SceneOutline
