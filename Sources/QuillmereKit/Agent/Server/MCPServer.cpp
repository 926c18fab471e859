// The JSON-RPC line handler: parse, validate, route through the method table, serialize. Replies
// to the server's own roots/list request are recognised before any validation, so a client's
// answer is accepted even without "jsonrpc".
#include "Agent/Server/MCPServer.hpp"

#include <algorithm>
#include <cctype>

#include "Agent/Server/ToolCalls.hpp"
#include "Model/Legend.hpp"

namespace quillmere {

namespace fs = std::filesystem;

namespace {

constexpr char internalErrorLine[] = R"({"error":{"code":-32603,"message":"Internal error"},"id":null,"jsonrpc":"2.0"})";

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && isSpace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

/// The line without the UTF-8 byte-order mark some clients write at its start.
std::string_view withoutByteOrderMark(std::string_view line) {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  if (line.starts_with(mark)) line.remove_prefix(mark.size());
  return line;
}

constexpr char parseErrorMessage[] = "Parse error: each line must be one JSON object";

/// A prompt name as plain text: a text without quotes, a number in decimal, anything else as JSON.
std::string plainText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return writeJSONForAgents(value);
}

/// The JSON text of a request's id as the line wrote it (`raw`, the member's text), numbers keeping
/// every digit, compact; nothing when there is none or it nests too deep to echo. Given the line,
/// "null" for nothing.
std::optional<std::string> echoedID(std::optional<std::string_view> raw) {
  if (!raw || jsonNestingDepth(*raw) > MCPServer::maxNesting) return std::nullopt;
  try {
    return compactJSONText(repairUTF8(*raw));
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

std::string echoedID(std::string_view line) { return echoedID(jsonMemberText(line, "id")).value_or("null"); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<fs::path> filePathFromURL(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (!std::isalpha(static_cast<unsigned char>(scheme.front())) || scheme != "file") return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  // Query and fragment are no part of a file's path.
  rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (static_cast<unsigned char>(c) <= ' ') return std::nullopt;  // not a URL: spaces, controls
    if (c == '%') {
      if (i + 2 >= rest.size()) return std::nullopt;
      int high = hexDigit(rest[i + 1]);
      int low = hexDigit(rest[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      path += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      path += c;
    }
  }
  return fs::path(path);
}

// ---- Constants --------------------------------------------------------------------------------

const std::string& MCPServer::instructions() {
  static const std::string text =
      "Quillmere is a brainstorming canvas of idea nodes and connections. Nodes are addressed by handle (n7); you "
      "never need canvas positions. Call get_scene (or get_outline for a compact tree) to read the canvas. When the "
      "user asks you to map out something and no file fits, create_canvas starts one and shows it. add_nodes adds "
      "ideas, whole subtrees at once, and places them for you without moving anything. The user watches the canvas "
      "while you write, and nothing appears until a call is complete, so build anything bigger than about ten nodes "
      "in rounds: first the root and its main branches in one call, then each branch's ideas in a call of its own "
      "(pass that branch as `parent`), and connect across branches at the end. Give every node you draw a "
      "`category`: a short name for the kind of idea it is (Risk, Idea, Open question\u2026). Quillmere colours "
      "nodes by category and keeps the legend; every result returns it as `categories`, so reuse those names exactly "
      "and add a new one only when none fits (at most " +
      std::to_string(NodeCategory::limit) +
      "). In the first round you may list the categories you plan, with what each means, in `categories`; that costs "
      "no extra call. Don't pick colours unless asked. update_nodes changes their text, icon, category, colour or "
      "format; delete removes nodes or connections; connect links existing nodes. A file is one list of versions "
      "(v1, v2, v3\u2026), each a different direction for the idea. To explore one without touching the current "
      "version, new_version makes a copy, or with `blank` an empty version for a fresh start; pass the new ref to the "
      "other tools, and call it a copy, not a fork, to the user. list_versions shows them all with their lineage, and "
      "compare_versions what differs between two. In a repo, its Quillmere files are named by relative path "
      "(list_projects); pass `project` to choose one. A canvas the user hasn't saved yet has no path: when the app is "
      "showing one it's the default, named \"untitled\". Each result says which `file` it used, and a `note` when "
      "that isn't the file the user is viewing: mention it when it matters, but don't switch files to avoid it. When "
      "the user should choose what goes on the canvas, offer ideas with suggest_nodes (they wait in the library); use "
      "add_nodes when asked to draw. To offer a whole different direction instead, send the complete alternative "
      "with suggest_version; the user can accept it as a new version. The user can post comments for you from the "
      "app; when a result says so, call get_comments and respond to each. Child-of connections take `child` and "
      "`parent` and form a hierarchy without loops; relates-to connections take `from` and `to`. Every change is one "
      "step in the user's undo history, marked as yours.";
  return text;
}

const Json& MCPServer::commentsPrompt() {
  static const Json prompt = {
      {"name", "comments"},
      {"title", "Comments from Quillmere"},
      {"description", "Brings in the comments you posted for the agent on a Quillmere file."},
      {"arguments",
       Json::array({{{"name", "project"}, {"description", "The file; leave out for the one on screen."}, {"required", false}}})},
  };
  return prompt;
}

const Json& MCPServer::tools() { return ToolCalls::catalogue(); }

const std::vector<std::pair<std::string_view, MCPServer::Method>>& MCPServer::methods() {
  static const std::vector<std::pair<std::string_view, Method>> table = {
      {"initialize", &MCPServer::initialize}, {"ping", &MCPServer::ping},
      {"tools/list", &MCPServer::listTools},  {"tools/call", &MCPServer::callTool},
      {"prompts/list", &MCPServer::listPrompts}, {"prompts/get", &MCPServer::getPrompt},
  };
  return table;
}

// ---- Lines ------------------------------------------------------------------------------------

MCPServer::MCPServer(EnvironmentFactory environment) : environment_(std::move(environment)) {
  // The window that drew the dropped commits takes them away as it polls: the person is told then.
  sessions_.onIdleDrop = [this](const CommitsDroppedError& dropped) {
    ToolCalls::recordDroppedChanges({dropped.file(), dropped.titles(), dropped.announcedAt()},
                                    environment_(clientName_, roots_));
  };
}

std::optional<std::string> MCPServer::handle(std::string_view line) {
  try {
    // Invalid bytes are replaced before parsing, so such a request still parses and keeps its id.
    std::string repaired;
    if (!isValidUTF8(line)) {
      repaired = repairUTF8(line);
      line = repaired;
    }
    std::string_view text = trimmed(withoutByteOrderMark(line));
    if (text.empty()) return std::nullopt;
    if (text.size() > maxLineLength) return refuseOverlong(text.substr(0, maxLineLength));

    // Copying, writing or destroying a value recurses once per level of nesting, and the parser's
    // callback (the other way to bound depth) makes parsing quadratic. So nesting is measured on
    // the bytes, and a line nested too deep is checked without being built and refused with its id.
    // Likewise a line holding more values than any request needs is refused before it is built.
    const JSONShape shape = jsonShape(text);
    if (shape.depth > maxNesting + 1 || shape.values > maxValues) {  // the message object itself is one level
      if (text.front() != '{' || !isJSON(text)) return error("null", -32700, parseErrorMessage);
      return error(echoedID(text), -32600, "Invalid request");
    }
    Json message;
    try {
      message = parseJSON(text);  // a raw NUL anywhere is refused like any other stray byte
    } catch (const DecodingError&) {
      return error("null", -32700, parseErrorMessage);
    }
    if (!message.is_object()) return error("null", -32700, parseErrorMessage);

    auto idField = message.find("id");
    const bool hasID = idField != message.end();
    const Json id = hasID ? *idField : Json(nullptr);
    const std::string idText = hasID ? echoedID(jsonMemberText(text, "id")).value_or("") : "null";
    // A request is never run when its reply could not carry the id the client waits for.
    if (idText.empty()) return error("null", -32600, "Invalid request");
    auto methodField = message.find("method");

    // The client's answer to our roots/list, before any validation.
    if (methodField == message.end() && hasID && id.is_string() && pendingRootsRequest_ &&
        id.get<std::string>() == *pendingRootsRequest_) {
      acceptRoots(message);
      return std::nullopt;
    }

    auto version = message.find("jsonrpc");
    if (version == message.end() || !version->is_string() || version->get<std::string>() != "2.0" ||
        methodField == message.end() || !methodField->is_string())
      return error(idText, -32600, "Invalid request");
    const std::string method = methodField->get<std::string>();

    if (!hasID) {
      if (method == "notifications/initialized" || method == "notifications/roots/list_changed") requestRoots();
      return std::nullopt;
    }

    auto paramsField = message.find("params");
    static const Json noParams = Json::object();
    const Json& params = paramsField != message.end() && paramsField->is_object() ? *paramsField : noParams;
    auto row = std::find_if(methods().begin(), methods().end(), [&](const auto& entry) { return entry.first == method; });
    if (row == methods().end()) return error(idText, -32601, "Method not found: " + method);
    try {
      if (row->second == &MCPServer::callTool) return callToolReply(idText, params);
      return result(idText, (this->*(row->second))(params));
    } catch (const ProtocolError& failure) {
      return error(idText, failure.code, failure.message);
    } catch (...) {
      // Tool failures are results already; this is a fault of the server itself. The id stays so
      // the client is not left waiting.
      return error(idText, -32603, "Internal error");
    }
  } catch (...) {
    return std::string(internalErrorLine);
  }
}

std::string MCPServer::refuseOverlong(std::string_view start) {
  try {
    return error(echoedID(trimmed(withoutByteOrderMark(start))), -32600, "Invalid request");
  } catch (...) {
    return std::string(internalErrorLine);
  }
}

std::vector<std::string> MCPServer::takeOutgoing() {
  std::vector<std::string> lines;
  lines.swap(outgoing_);
  return lines;
}

std::string MCPServer::serialize(const Json& reply, const Json& id) {
  try {
    return writeJSONForAgents(reply);
  } catch (...) {
  }
  // The request's id stays, so the client is not left waiting for an answer that never comes.
  try {
    return writeJSONForAgents(
        {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32603}, {"message", "Internal error"}}}});
  } catch (...) {
    return internalErrorLine;
  }
}

std::string MCPServer::resultHead(std::string_view id) {
  return "{\"id\":" + std::string(id) + ",\"jsonrpc\":\"2.0\",\"result\":";
}

std::string MCPServer::result(std::string_view id, std::string result) {
  result.insert(0, resultHead(id));
  result += '}';
  return result;
}

std::string MCPServer::error(std::string_view id, int code, const std::string& message) {
  // Keys in sorted order: error, id, jsonrpc.
  std::string line = "{\"error\":" + writeJSONForAgents({{"code", code}, {"message", message}});
  line += ",\"id\":";
  line += id;
  line += ",\"jsonrpc\":\"2.0\"}";
  return line;
}

// ---- Methods ----------------------------------------------------------------------------------

std::string MCPServer::initialize(const Json& params) {
  if (auto info = params.find("clientInfo"); info != params.end() && info->is_object()) {
    auto name = info->find("name");
    clientName_ = name != info->end() && name->is_string() ? std::optional(name->get<std::string>()) : std::nullopt;
  }
  auto capabilities = params.find("capabilities");
  clientSupportsRoots_ = capabilities != params.end() && capabilities->is_object() && capabilities->contains("roots");

  std::string version(protocolVersion);
  if (auto requested = params.find("protocolVersion"); requested != params.end() && requested->is_string()) {
    const std::string& asked = requested->get_ref<const std::string&>();
    if (std::find(std::begin(supportedVersions), std::end(supportedVersions), asked) != std::end(supportedVersions))
      version = asked;
  }
  return writeJSONForAgents({
      {"protocolVersion", version},
      {"capabilities", {{"tools", {{"listChanged", false}}}, {"prompts", {{"listChanged", false}}}}},
      {"serverInfo", {{"name", "quillmere"}, {"title", "Quillmere"}, {"version", serverVersion}}},
      {"instructions", instructions()},
  });
}

std::string MCPServer::ping(const Json&) { return "{}"; }

std::string MCPServer::listTools(const Json&) {
  static const std::string text = writeJSONForAgents({{"tools", tools()}});
  return text;
}

std::string MCPServer::callTool(const Json& params) {
  // handle() calls callToolReply directly; this is the method as the table names it.
  std::string reply = callToolReply("null", params);
  const std::size_t head = resultHead("null").size();
  return reply.substr(head, reply.size() - head - 1);
}

std::string MCPServer::callToolReply(std::string_view id, const Json& params) {
  auto name = params.find("name");
  if (name == params.end() || !name->is_string()) throw ProtocolError{-32602, "tools/call needs a tool `name`"};
  const std::string tool = name->get<std::string>();
  if (!ToolCalls::accepts(tool)) throw ProtocolError{-32602, "Unknown tool " + tool};
  auto arguments = params.find("arguments");
  static const Json noArguments = Json::object();
  const Json& object = arguments != params.end() && arguments->is_object() ? *arguments : noArguments;
  AgentEnvironment environment = environment_(clientName_, roots_);
  environment.sessions = &sessions_;
  std::string reply = ToolCalls::callEncoded(tool, object, environment, resultHead(id));
  reply += '}';
  return reply;
}

std::string MCPServer::listPrompts(const Json&) {
  return writeJSONForAgents({{"prompts", Json::array({commentsPrompt()})}});
}

std::string MCPServer::getPrompt(const Json& params) {
  auto name = params.find("name");
  if (name == params.end()) throw ProtocolError{-32602, "Unknown prompt "};
  if (!name->is_string() || name->get<std::string>() != "comments")
    throw ProtocolError{-32602, "Unknown prompt " + plainText(*name)};
  std::optional<std::string> project;
  if (auto arguments = params.find("arguments"); arguments != params.end() && arguments->is_object()) {
    if (auto value = arguments->find("project"); value != arguments->end() && value->is_string())
      project = value->get<std::string>();
  }
  std::string text;
  try {
    AgentEnvironment environment = environment_(clientName_, roots_);
    environment.sessions = &sessions_;
    text = ToolCalls::commentsPrompt(project, environment);
  } catch (const AgentError& failure) {
    throw ProtocolError{-32602, failure.description()};
  } catch (const std::exception& failure) {
    throw ProtocolError{-32602, failure.what()};
  }
  return writeJSONForAgents({
      {"description", "Comments the user posted for you"},
      {"messages", Json::array({{{"role", "user"}, {"content", {{"type", "text"}, {"text", text}}}}})},
  });
}

// ---- Roots ------------------------------------------------------------------------------------

void MCPServer::requestRoots() {
  if (!clientSupportsRoots_) return;
  std::string id = "roots-" + std::to_string(nextRequest_);
  pendingRootsRequest_ = id;
  ++nextRequest_;
  outgoing_.push_back(serialize({{"jsonrpc", "2.0"}, {"id", id}, {"method", "roots/list"}}, id));
}

void MCPServer::acceptRoots(const Json& reply) {
  pendingRootsRequest_.reset();
  std::vector<fs::path> found;
  auto result = reply.find("result");
  if (result != reply.end() && result->is_object()) {
    auto roots = result->find("roots");
    if (roots != result->end() && roots->is_array()) {
      for (const Json& root : *roots) {
        if (!root.is_object()) continue;
        auto uri = root.find("uri");
        if (uri == root.end() || !uri->is_string()) continue;
        if (auto path = filePathFromURL(uri->get_ref<const std::string&>())) found.push_back(*path);
      }
    }
  }
  roots_ = std::move(found);
}

}  // namespace quillmere
