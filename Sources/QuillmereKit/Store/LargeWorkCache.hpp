// A larger page cache for one large piece of work on a connection, given back afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "Store/Database.hpp"

namespace quillmere {

/// Lets the page cache grow for one large write (a copy of a version, a step over a whole canvas)
/// and gives the memory back afterwards: fresh random ids land all over the indexes, and with the
/// default cache every row would read and evict pages, and write dirty ones to the log before the
/// commit (a copy of 50,000 nodes took seconds). 32 MiB holds most of the pages such writes return
/// to. A larger cache kept every page the write read or wrote, so that a server's memory grew by
/// tens of megabytes with each copy and with each version.
class LargeWorkCache {
 public:
  explicit LargeWorkCache(Database& db) : db_(db) {
    previous_ = db_.scalar("PRAGMA cache_size", [](const Row& row) { return row.integer(0); }).value_or(-2000);
    db_.execute("PRAGMA cache_size = -32768");  // at most 32 MiB, taken only as pages are used
  }
  ~LargeWorkCache() {
    try {
      db_.execute("PRAGMA cache_size = " + std::to_string(previous_));
    } catch (...) {
      // The larger cache only costs memory until the connection closes.
    }
  }
  LargeWorkCache(const LargeWorkCache&) = delete;
  LargeWorkCache& operator=(const LargeWorkCache&) = delete;

 private:
  Database& db_;
  std::int64_t previous_ = -2000;
};

}  // namespace quillmere
