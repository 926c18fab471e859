// An assistant's server kept running across calls, as an assistant session keeps it: the real
// quillmere-mcp program on two pipes, initialized as Claude Code would, answering one call at a
// time, or working on calls sent while the window goes on.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/JSON.hpp"

namespace quillmere::testing {

/// An assistant's server kept running across calls, as an assistant session keeps it.
class KeptServer {
 public:
  explicit KeptServer(const std::filesystem::path& repository) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CLAUDE_PROJECT_DIR", QString::fromStdString(repository.string()));
    process_.setProcessEnvironment(environment);
    process_.start(QUILLMERE_MCP_PROGRAM, {});
    started_ = process_.waitForStarted(10000);
    if (started_)
      request("initialize", {{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()},
                             {"clientInfo", {{"name", "claude-code"}}}});
  }
  ~KeptServer() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(60000)) process_.kill();
  }
  bool started() const { return started_; }

  struct Answer {
    bool isError = true;
    std::string text;
  };
  Answer call(const std::string& tool, const Json& arguments) {
    return answer(request("tools/call", {{"name", tool}, {"arguments", arguments}}));
  }
  /// Sends a call and returns at once: the window goes on polling while the server works on it.
  int send(const std::string& tool, const Json& arguments) {
    return post("tools/call", {{"name", tool}, {"arguments", arguments}});
  }
  /// The answer to a call sent, the window's event loop running meanwhile.
  Answer awaitAnswer(int id) {
    std::optional<Json> reply;
    QTest::qWaitFor([&] { return (reply = take(id)).has_value(); }, 60000);
    return answer(reply);
  }

 private:
  static Answer answer(const std::optional<Json>& reply) {
    if (!reply || !reply->contains("result")) return {true, reply ? reply->dump() : "(no reply)"};
    const Json& result = reply->at("result");
    return {result.value("isError", false), result.at("content").at(0).at("text").get<std::string>()};
  }
  int post(const std::string& method, const Json& params) {
    const int id = ++lastID_;
    const Json line = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
    process_.write(QByteArray::fromStdString(line.dump() + "\n"));
    return id;
  }
  std::optional<Json> take(int id) {
    while (process_.canReadLine()) {
      const Json reply = parseJSON(process_.readLine().trimmed().toStdString());
      if (reply.contains("id") && reply.at("id") == id) return reply;
    }
    return std::nullopt;
  }
  std::optional<Json> request(const std::string& method, const Json& params) {
    const int id = post(method, params);
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
      if (std::optional<Json> reply = take(id)) return reply;
      process_.waitForReadyRead(100);
    }
    return std::nullopt;
  }

  QProcess process_;
  bool started_ = false;
  int lastID_ = 0;
};

}  // namespace quillmere::testing
