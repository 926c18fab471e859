// A larger page cache for one large piece of work on a connection, given back afterwards.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Store/Database.hpp"

namespace quillmere {

/// Lets the page cache grow for one large write (a copy of a version, a step over a whole canvas)
/// and gives the memory back afterwards: fresh random ids land all over the indexes, and with the
/// default cache every row would read and evict pages, and write dirty ones to the log before the
/// commit (a copy of 50,000 nodes took seconds). 32 MiB holds most of the pages such writes return
/// to. A larger cache kept every page the write read or wrote, so that a server's memory grew by
/// tens of megabytes with each copy and with each version. Inside a transaction the cache stays
/// until the transaction ends: its commit reads back what the work wrote (the record of the
/// connection's own changes), and a cache made small before it evicted those pages.
class LargeWorkCache {
 public:
  /// `rows`: how many rows the work changes, when known. A step over a whole large canvas writes
  /// and reads back more than 32 MiB of pages (about 70 MiB for 50,000 nodes): with less it wrote
  /// them to the log and read them from it again, for seconds.
  explicit LargeWorkCache(Database& db, std::size_t rows = 0) : db_(db) {
    previous_ = db_.scalar("PRAGMA cache_size", [](const Row& row) { return row.integer(0); }).value_or(-2000);
    // 32 MiB, or 1 KiB a row up to 256 MiB, taken only as pages are used.
    const std::size_t kibibytes = std::clamp<std::size_t>(rows, 32768, 262144);
    db_.execute("PRAGMA cache_size = -" + std::to_string(kibibytes));
    // Asked for now, so that the outermost cache's size is the one set back.
    if (db_.transactionDepth() > 0) {
      db_.restoreCacheSizeAfterTransaction(previous_);
      handedOver_ = true;
    }
  }
  ~LargeWorkCache() {
    if (!handedOver_) db_.restoreCacheSizeAfterTransaction(previous_);
  }
  LargeWorkCache(const LargeWorkCache&) = delete;
  LargeWorkCache& operator=(const LargeWorkCache&) = delete;

 private:
  Database& db_;
  std::int64_t previous_ = -2000;
  bool handedOver_ = false;  // set back by the database when its transaction ends
};

}  // namespace quillmere
