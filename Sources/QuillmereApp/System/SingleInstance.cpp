// One application per user: the launch's arguments, the hand-over to the running instance before
// any QApplication exists (plain sockets, no display), the detached start for `--open`, and the
// instance's QLocalServer that reads each connection's lines and reports what the launch asked.
#include "System/SingleInstance.hpp"

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>
#include <string_view>
#include <thread>

#include "Platform/Process.hpp"
#include "System/InstanceChannel.hpp"
#include "System/RunningApplications.hpp"

namespace quillmere {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How long a launch waits for an instance that is starting (it holds the claim but does not listen
// yet, or its queue is full) before it gives up.
constexpr auto startingInstancePatience = 10s;
constexpr auto retryInterval = 50ms;
// A connection that has not ended this long after it was accepted is dropped unread.
constexpr int connectionPatienceMs = 5000;

// Qt's own options that take the next argument as their value: that value is no path.
bool takesQtValue(const QString& argument) {
  static const std::array<std::string_view, 14> options = {
      "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
      "display",  "geometry",           "name",          "title",  "style",           "stylesheet",  "session"};
  QString name = argument;
  name.remove(0, name.startsWith("--") ? 2 : 1);
  const std::string text = name.toStdString();
  return std::find(options.begin(), options.end(), text) != options.end();
}

// The claim taken by handOffToRunningInstance for this process, handed to its SingleInstance.
std::optional<InstanceChannel::Claim>& launchClaim() {
  static std::optional<InstanceChannel::Claim> claim;
  return claim;
}

// Starts this program again, detached and without the launcher's standard streams (a caller that
// waits for the launcher's output must not wait for the application), to open `paths`.
bool startDetachedInstance(const std::vector<fs::path>& paths) {
  const auto executable = currentExecutablePath();
  if (!executable) return false;
  std::vector<std::string> arguments;
  if (!paths.empty()) arguments.emplace_back("--");
  for (const fs::path& path : paths) arguments.push_back(path.string());
  return startDetached(*executable, arguments);
}

}  // namespace

LaunchRequest readLaunchArguments(const QStringList& arguments, const fs::path& workingDirectory) {
  LaunchRequest request;
  bool afterSeparator = false;
  for (qsizetype index = 0; index < arguments.size(); ++index) {
    const QString& argument = arguments[index];
    if (!afterSeparator && argument == "--open") {
      request.viaOpen = true;
      continue;
    }
    if (!afterSeparator && argument == "--") {
      afterSeparator = true;
      continue;
    }
    if (!afterSeparator && argument.startsWith('-')) {
      if (takesQtValue(argument)) ++index;
      continue;
    }
    if (argument.isEmpty()) continue;
    const fs::path path(argument.toStdString());
    request.paths.push_back((path.is_absolute() ? path : workingDirectory / path).lexically_normal());
  }
  return request;
}

std::optional<int> handOffToRunningInstance(int argc, char** argv) {
  QStringList arguments;
  for (int index = 1; index < argc; ++index) arguments << QString::fromLocal8Bit(argv[index]);
  std::error_code error;
  const LaunchRequest request = readLaunchArguments(arguments, fs::current_path(error));

  const fs::path socket = SingleInstance::socketPath();
  const uid_t uid = ::geteuid();
  if (auto problem = InstanceChannel::prepareFolder(socket.parent_path(), uid)) {
    std::cerr << "quillmere: " << *problem << "; other launches cannot reach this one\n";
    if (!request.viaOpen) return std::nullopt;
    return startDetachedInstance(request.paths) ? 0 : 1;
  }

  const auto lines = InstanceChannel::requestLines(request);
  const auto deadline = std::chrono::steady_clock::now() + startingInstancePatience;
  for (;;) {
    switch (InstanceChannel::deliver(socket, lines, uid)) {
      case InstanceChannel::Delivery::delivered:
        return 0;
      case InstanceChannel::Delivery::refused:
        std::cerr << "quillmere: the instance socket " << socket.string() << " is not this user's\n";
        return 1;
      case InstanceChannel::Delivery::busy:
        break;
      case InstanceChannel::Delivery::noInstance:
        // Nobody listens; whoever takes the claim becomes the instance, and the others hand over to it.
        if (auto claim = InstanceChannel::Claim::tryTake(socket.parent_path())) {
          if (!request.viaOpen) {
            launchClaim() = std::move(claim);
            return std::nullopt;
          }
          claim.reset();  // the detached instance takes it
          if (startDetachedInstance(request.paths)) return 0;
          std::cerr << "quillmere: cannot start the application\n";
          return 1;
        }
        break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      std::cerr << "quillmere: the running instance does not answer\n";
      return 1;
    }
    std::this_thread::sleep_for(retryInterval);
  }
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
  // Connections cut now report nothing to an object being destroyed.
  if (server_) {
    for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>()) socket->disconnect(this);
  }
  // The socket goes before the claim, so it never removes the socket of an instance that follows.
  delete server_;
  claim_.reset();
}

fs::path SingleInstance::socketPath() {
  std::error_code error;
  fs::path temporary = fs::temp_directory_path(error);
  if (error) temporary = "/tmp";
  return InstanceChannel::socketPathFor(std::getenv("XDG_RUNTIME_DIR"), temporary, ::geteuid());
}

bool SingleInstance::listen() {
  if (server_) return true;
  const fs::path socket = socketPath();
  const fs::path folder = socket.parent_path();
  if (InstanceChannel::prepareFolder(folder, ::geteuid())) return false;
  if (!claim_) {
    auto& launched = launchClaim();
    if (launched && launched->folder() == folder) {
      claim_ = std::make_unique<InstanceChannel::Claim>(std::move(*launched));
      launched.reset();
    } else if (auto claim = InstanceChannel::Claim::tryTake(folder)) {
      claim_ = std::make_unique<InstanceChannel::Claim>(std::move(*claim));
    } else {
      return false;  // another instance runs, or is starting
    }
  }
  // Holding the claim, a socket file left here is stale: its instance ended without removing it.
  const QString name = QString::fromStdString(socket.string());
  QLocalServer::removeServer(name);
  auto* server = new QLocalServer(this);
  // The socket is made in a private folder, given mode 0700 and renamed into place.
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(name)) {
    delete server;
    claim_.reset();  // let another launch become the instance
    return false;
  }
  server_ = server;
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
  return true;
}

void SingleInstance::acceptConnections() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (!InstanceChannel::peerIsUser(static_cast<int>(socket->socketDescriptor()), ::geteuid())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    readRequests(socket);
  }
}

// A connection is one launch: its open lines are collected and, when it ends, only the last path is
// opened (a launch with several files opens the last); a connection that names no path reopens.
void SingleInstance::readRequests(QLocalSocket* socket) {
  struct Reading {
    std::string pending;
    std::optional<std::string> lastPath;
    bool reopen = false;
    bool dropped = false;
  };
  auto reading = std::make_shared<Reading>();
  // Qt buffers at most this much unread, so a flood never grows memory past one line.
  socket->setReadBufferSize(static_cast<qint64>(InstanceChannel::maxLineLength) + 1);
  const auto drop = [socket, reading] {
    reading->dropped = true;
    socket->abort();
  };
  const auto readLines = [socket, reading, drop] {
    if (reading->dropped) return;
    const QByteArray chunk = socket->readAll();
    reading->pending.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    std::size_t start = 0;
    for (std::size_t end; (end = reading->pending.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string_view line(reading->pending.data() + start, end - start);
      if (line.size() > InstanceChannel::maxLineLength) return drop();
      if (auto message = InstanceChannel::readRequestLine(line)) {
        if (message->kind == InstanceChannel::Message::Kind::open) reading->lastPath = message->path;
        else reading->reopen = true;
      }
    }
    reading->pending.erase(0, start);
    if (reading->pending.size() > InstanceChannel::maxLineLength) drop();
  };
  connect(socket, &QLocalSocket::readyRead, this, readLines);
  connect(socket, &QLocalSocket::disconnected, this, [this, socket, reading, readLines] {
    readLines();  // what arrived together with the end
    socket->deleteLater();
    if (reading->dropped) return;
    if (reading->lastPath) emit openRequested(QString::fromStdString(*reading->lastPath));
    else if (reading->reopen) emit reopenRequested();
  });
  QTimer::singleShot(connectionPatienceMs, socket, drop);
  readLines();
}

}  // namespace quillmere
