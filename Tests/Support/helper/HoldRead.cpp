// Another program on a project file that uses SQLite with its defaults, as a database browser, a
// backup or the sqlite3 shell does.
//
//   HoldRead PATH          starts a read transaction, prints "holding" once it holds a snapshot, and
//                          keeps it until a line arrives on standard input or the input ends
//   HoldRead PATH --idle   reads once, outside a transaction, and keeps the file open as long
//   HoldRead PATH SQL      runs the statements (in a transaction of their own) and exits
//   HoldRead PATH --checkpoint
//                          copies the log into the file (a passive checkpoint) and exits, failing
//                          when it could not copy every frame
#include <sqlite3.h>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: HoldRead PATH [SQL]\n";
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::cerr << sqlite3_errmsg(db) << "\n";
    return 1;
  }
  sqlite3_busy_timeout(db, 2000);
  if (argc == 3 && std::string(argv[2]) == "--checkpoint") {
    // A connection finds the file in WAL mode with its first read.
    int result = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    int logFrames = 0;
    int copiedFrames = 0;
    if (result == SQLITE_OK)
      result = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
    if (result == SQLITE_OK && logFrames != copiedFrames) result = SQLITE_BUSY;
    sqlite3_close(db);
    return result == SQLITE_OK ? 0 : 1;
  }
  const bool idle = argc == 3 && std::string(argv[2]) == "--idle";
  const bool holding = argc == 2 || idle;
  const std::string script = idle      ? "SELECT count(*) FROM nodes;"
                             : holding ? "BEGIN; SELECT count(*) FROM nodes;"
                                       : std::string("BEGIN IMMEDIATE; ") + argv[2] + "; COMMIT;";
  if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::cerr << sqlite3_errmsg(db) << "\n";
    return 1;
  }
  if (holding) {
    std::cout << "holding" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    if (!idle) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  return 0;
}
