// Another program on a project file that uses SQLite with its defaults, as a database browser, a
// backup or the sqlite3 shell does.
//
//   HoldRead PATH          starts a read transaction, prints "holding" once it holds a snapshot, and
//                          keeps it until a line arrives on standard input or the input ends
//   HoldRead PATH --idle   reads once, outside a transaction, and keeps the file open as long
//   HoldRead PATH SQL      runs the statements (in a transaction of their own) and exits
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
