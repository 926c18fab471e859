// The other process of the session tests: it opens the same project file and edits it through its
// own session, as the server or the application would. One command per run, named by the first
// argument; it prints its result on standard output, an error's text on standard error, and exits
// 0 on success, 3 on a refusal a person would read, 1 on any other failure.
//
//   add-node PATH LABEL              adds a node; prints its handle number
//   open-and-add PATH LABEL          prints "open" as soon as its session holds the file, then adds a
//                                    node and prints its handle number
//   set-label PATH HANDLE TEXT       renames the node, building from its current title
//   edit-loop PATH HANDLE COUNT TAG  one session, COUNT edits a millisecond apart: even ones rename
//                                    the node to TAG-i, odd ones add a node labelled TAG-i; prints
//                                    the commits made
//   add-wait-poll PATH LABEL         one session following the files beside the project, as a
//                                    server's: adds LABEL and prints its handle number, then waits
//                                    for a line on standard input and catches up with the file
//   open-wait-poll PATH              as add-wait-poll without adding: prints "open" once its session
//                                    has read the file
//   pool-wait-read PATH              a server's kept sessions: one call reads the file and prints
//                                    "open"; after a line on standard input, a second call reads
//                                    it again, and the sessions end
//   pool-wait-add PATH LABEL         as pool-wait-read, the second call adding LABEL
//   serve PATH                       one session that follows the files beside the project, as the
//                                    window's: prints "open", then answers one line per command
//                                    read from standard input: "add LABEL" ("ok"), "rename
//                                    HANDLE TEXT" ("ok"), "follow PATH"
//                                    (the file renamed to PATH, followed as the window follows it:
//                                    "ok", or "refused"), "titles" (the titles, one line, sorted,
//                                    joined by "|"), "close"; a failure answers "refused TEXT"
//   fork PATH NUMBER                 forks version NUMBER; prints the new version's number
//   delete-version PATH NUMBER       deletes version NUMBER
//   stop-copying PATH                takes the copy lock as a copy of a log into the file does, then
//                                    stops itself (SIGSTOP), as a debugger or a suspended job would
//                                    stop it there, until it is killed
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Session/SessionEdits.hpp"
#include "Session/SessionPool.hpp"
#include "Store/Companions/OpenFiles.hpp"
#include "Store/VersionRefusal.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

int usage() {
  std::cerr << "usage: SessionPeer add-node|open-and-add|set-label|edit-loop|add-wait-poll|open-wait-poll|pool-wait-read|pool-wait-add|serve|fork|delete-version|stop-copying PATH ...\n";
  return 1;
}

NodeHandle handleArgument(const std::string& text) { return NodeHandle(std::stoll(text)); }

VersionID versionArgument(ProjectStore& store, const std::string& text) {
  std::optional<VersionID> id = store.version(VersionRef(std::stoll(text)));
  if (!id) throw std::runtime_error("no version v" + text);
  return *id;
}

int run(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  const std::string& command = args[0];
  const std::string& path = args[1];

  if (command == "add-node" && args.size() == 3) {
    ProjectSession session = ProjectSession::open(path);
    std::cout << performAddNode(session, args[2], ChangeOrigin::agent).number << "\n";
  } else if (command == "open-and-add" && args.size() == 3) {
    ProjectSession session = ProjectSession::open(path);
    std::cout << "open" << std::endl;
    std::cout << performAddNode(session, args[2], ChangeOrigin::agent).number << "\n";
  } else if (command == "set-label" && args.size() == 4) {
    ProjectSession session = ProjectSession::open(path);
    performRelabel(session, handleArgument(args[2]), args[3], ChangeOrigin::agent);
  } else if (command == "edit-loop" && args.size() == 5) {
    ProjectSession session = ProjectSession::open(path);
    const NodeHandle handle = handleArgument(args[2]);
    const int count = std::stoi(args[3]);
    int commits = 0;
    for (int i = 0; i < count; ++i) {
      const std::string text = args[4] + "-" + std::to_string(i);
      if (i % 2 == 0) {
        performRelabel(session, handle, text, ChangeOrigin::agent);
      } else {
        performAddNode(session, text, ChangeOrigin::agent);
      }
      ++commits;
      // SQLite's busy handler polls rather than queues, so a writer that takes the lock again at
      // once could starve the other process past its busy timeout; people and tool calls pause.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::cout << commits << "\n";
  } else if (command == "add-wait-poll" && args.size() == 3) {
    ProjectSession session = ProjectSession::open(path);
    // As a server's kept session: it follows the -wal and -shm at the path.
    session.store().database().requireFileAtPathForWrites();
    std::cout << performAddNode(session, args[2], ChangeOrigin::agent).number << std::endl;
    std::string line;
    std::getline(std::cin, line);
    session.refreshIfChangedElsewhere();
  } else if ((command == "open-wait-poll" || command == "open-wait-poll-save") && args.size() == 2) {
    // "-save": a window that looks first, then saves its camera as it closes: a write through the
    // new log that touches no canvas row, and a checkpoint that changes the file's bytes.
    ProjectSession session = ProjectSession::open(path);
    session.store().database().requireFileAtPathForWrites();
    std::cout << "open" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    session.refreshIfChangedElsewhere();
    if (command == "open-wait-poll-save") {
      session.saveViewState(Camera(Point{120, 80}, 1.5));
      session.close();
    }
  } else if (command == "save-wait" && args.size() == 2) {
    // A window that saves its camera, then stays open on the file until told to go.
    ProjectSession session = ProjectSession::open(path);
    session.store().database().requireFileAtPathForWrites();
    session.saveViewState(Camera(Point{40, 30}, 0.75));
    std::cout << "saved" << std::endl;
    std::string line;
    std::getline(std::cin, line);
  } else if ((command == "pool-wait-read" && args.size() == 2) || (command == "pool-wait-add" && args.size() == 3)) {
    SessionPool pool;
    // A call ends by releasing its session; the pool keeps it for the next one.
    const auto call = [&](const std::function<void(ProjectSession&)>& body) {
      ProjectSession& session = pool.acquire(path);
      try {
        body(session);
      } catch (...) {
        pool.release(session, true);
        throw;
      }
      pool.release(session);
    };
    call([](ProjectSession&) {});
    std::cout << "open" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    if (args.size() == 3) call([&](ProjectSession& session) { performAddNode(session, args[2], ChangeOrigin::agent); });
    else call([](ProjectSession&) {});
    pool.clear();
  } else if (command == "serve" && args.size() == 2) {
    std::optional<ProjectSession> session(ProjectSession::open(path));
    session->store().database().requireFileAtPathForWrites();
    std::cout << "open" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
      const std::size_t space = line.find(' ');
      const std::string verb = line.substr(0, space);
      const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
      try {
        if (verb == "add") {
          performAddNode(*session, rest, ChangeOrigin::user);
          std::cout << "ok" << std::endl;
        } else if (verb == "rename") {
          const std::size_t gap = rest.find(' ');
          performRelabel(*session, handleArgument(rest.substr(0, gap)), rest.substr(gap + 1), ChangeOrigin::user);
          std::cout << "ok" << std::endl;
        } else if (verb == "follow") {
          std::cout << (session->store().database().followFileTo(rest) ? "ok" : "refused") << std::endl;
        } else if (verb == "titles") {
          session->refreshIfChangedElsewhere();
          std::set<std::string> titles;
          for (const auto& [id, node] : session->graph().nodes()) titles.insert(node.label);
          std::string joined;
          for (const std::string& title : titles) joined += (joined.empty() ? "" : "|") + title;
          std::cout << joined << std::endl;
        } else if (verb == "close") {
          session->close();
          session.reset();
          std::cout << "ok" << std::endl;
          break;
        } else {
          std::cout << "refused unknown command" << std::endl;
        }
      } catch (const std::exception& error) {
        std::cout << "refused " << localizedDescription(error) << std::endl;
      }
    }
  } else if (command == "fork" && args.size() == 3) {
    ProjectStore store = ProjectStore::open(path);
    VersionID id = store.fork(versionArgument(store, args[2]), "", ChangeOrigin::agent, "Peer", Date::now());
    std::cout << store.reference(id).number << "\n";
    store.close();
  } else if (command == "stop-copying" && args.size() == 2) {
    const CopyLock copying(fileIdentity(path), path, true);
    if (copying.keptWaiting()) return 1;
    for (;;) ::raise(SIGSTOP);
  } else if (command == "delete-version" && args.size() == 3) {
    ProjectStore store = ProjectStore::open(path);
    store.deleteVersion(versionArgument(store, args[2]));
    store.close();
  } else {
    return usage();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return run(args);
  } catch (const VersionRefusal& refusal) {
    std::cerr << refusal.localizedDescription() << "\n";
    return 3;
  } catch (const std::exception& error) {
    std::cerr << localizedDescription(error) << "\n";
    return 1;
  }
}
