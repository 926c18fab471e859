// Agent/Server holds the MCP protocol server, its tool table and catalogue, and the shaping of tool results.
//
// The Model Context Protocol server of quillmere-mcp: JSON-RPC 2.0, one line in, at most one line
// out. It answers the lifecycle and listing methods itself, serves the prompt "comments", hands
// tools/call to the tool layer (ToolCalls), and asks clients that support roots for their roots,
// which decide the repository the tools work in. Dispatch is one table of methods. There is no
// connection state beyond the fields below: requests before initialize are served like any other.
// The project sessions the tools used stay open between calls (SessionPool) until the input ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Agent/Workspace/AgentEnvironment.hpp"
#include "Platform/JSON.hpp"
#include "Session/SessionPool.hpp"

namespace quillmere {

class MCPServer {
 public:
  /// Makes the environment of one prompt or tool call from the client's name and roots.
  using EnvironmentFactory =
      std::function<AgentEnvironment(std::optional<std::string>, const std::vector<std::filesystem::path>&)>;

  /// The newest protocol version, answered when the client asks for one not supported.
  static constexpr std::string_view protocolVersion = "2025-06-18";
  /// Supported versions, newest first.
  static constexpr std::string_view supportedVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};
  static constexpr std::string_view serverVersion = "0.6.0";
  /// The longest line handled. A longer one is refused (-32600) without being parsed whole, which
  /// bounds the memory one request can take: a parsed line takes up to about 40 times its length
  /// (many empty objects), so 16 MB keeps the worst case under a gigabyte, while the largest
  /// request an assistant can make (200 nodes of 2000-character texts) stays a few megabytes.
  static constexpr std::size_t maxLineLength = std::size_t{16} << 20;
  /// The levels values may nest inside the message object: deeper than any request needs (a tree
  /// of 12 node levels nests about 30), far shallower than what overflows the stack. A line
  /// nested deeper is refused (-32600).
  static constexpr std::size_t maxNesting = 256;
  /// The most values one line may hold: every value parsed takes memory of its own (tens of bytes
  /// for an empty object), so this bounds a request's memory to a small multiple of the longest
  /// line, while the largest request a tool takes holds a few thousand values. A line holding more
  /// is refused (-32600) before it is parsed.
  static constexpr std::size_t maxValues = std::size_t{1} << 20;

  /// The instructions of initialize.
  static const std::string& instructions();
  /// The description of the prompt "comments".
  static const Json& commentsPrompt();
  /// The tool catalogue, in catalogue order.
  static const Json& tools();

  explicit MCPServer(EnvironmentFactory environment = AgentEnvironment::live);

  /// Handles one input line (without its line end) and returns the reply line, or nothing for
  /// blank lines, notifications and replies to the server's own requests. Never throws.
  std::optional<std::string> handle(std::string_view line);
  /// The reply to a line longer than `maxLineLength` of which only its start was kept: -32600,
  /// with the id that start shows (null when it shows none).
  static std::string refuseOverlong(std::string_view start);
  /// The queued server-to-client request lines, oldest first; empties the queue.
  std::vector<std::string> takeOutgoing();

  /// The client's name from the latest initialize that carried "clientInfo".
  const std::optional<std::string>& clientName() const { return clientName_; }
  /// The client's file roots from the latest answer to roots/list.
  const std::vector<std::filesystem::path>& roots() const { return roots_; }
  /// Closes the project sessions kept between tool calls (also done on destruction); the program
  /// calls it when its input ends.
  void releaseSessions() noexcept { sessions_.clear(); }
  /// Between lines, when no input came for a while: kept sessions whose own commits only a deleted
  /// -wal holds make them again in the file (SessionPool::followIdle); a drop decided there is
  /// recorded at once for the window that drew them. Never throws.
  void followIdle() noexcept { sessions_.followIdle(); }
  /// Called when a kept session closing had to drop commits no call can report any more.
  void setDroppedAtCloseListener(std::function<void(const CommitsDroppedError&)> listener) {
    sessions_.onDroppedAtClose = std::move(listener);
  }

  /// Compact JSON with sorted keys and "/" unescaped; text that is not UTF-8 is repaired. A reply
  /// that cannot be written becomes the -32603 error carrying `id`.
  static std::string serialize(const Json& reply, const Json& id = nullptr);

 private:
  /// A request the protocol rejects: becomes the JSON-RPC error reply.
  struct ProtocolError {
    int code;
    std::string message;
  };
  /// A method's result as compact JSON text: a tool's result may be written directly.
  using Method = std::string (MCPServer::*)(const Json& params);

  static const std::vector<std::pair<std::string_view, Method>>& methods();

  std::string initialize(const Json& params);
  std::string ping(const Json& params);
  std::string listTools(const Json& params);
  std::string callTool(const Json& params);
  /// The whole reply line of a tools/call: the result is written after the envelope in the same
  /// buffer, never moved behind it (a scene's result is tens of megabytes).
  std::string callToolReply(std::string_view id, const Json& params);
  std::string listPrompts(const Json& params);
  std::string getPrompt(const Json& params);

  void requestRoots();
  void acceptRoots(const Json& reply);

  /// The reply envelopes; `id` is the JSON text of the request's id as echoed ("null" without one).
  static std::string result(std::string_view id, std::string result);
  static std::string resultHead(std::string_view id);
  static std::string error(std::string_view id, int code, const std::string& message);

  std::optional<std::string> clientName_;
  std::vector<std::filesystem::path> roots_;
  bool clientSupportsRoots_ = false;
  std::optional<std::string> pendingRootsRequest_;
  std::int64_t nextRequest_ = 1;
  std::vector<std::string> outgoing_;
  EnvironmentFactory environment_;
  // One session per recently used project file, kept between tool calls.
  SessionPool sessions_;
};

/// The local path of a "file:" URL (percent escapes decoded; host empty or "localhost"); nothing
/// for any other URL or text that is no URL.
std::optional<std::filesystem::path> filePathFromURL(std::string_view url);

}  // namespace quillmere
