// What a -wal file holds, read from the file itself the way SQLite's recovery reads it when nobody
// holds the log: the frames whose salts and running checksums hold, up to the last one that ends a
// commit, and of each page its latest image among them (what a replay would write into the file).
// And the rows that those images hold on their table leaves, read as SQLite's file format lays them
// out. Nothing here opens the database file or the -shm.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillmere {

/// One column of a row as the file stores it: NULL, an integer, a real, or text (blobs read as
/// text). A value that does not fit the page (it spills onto overflow pages) reads as `Cut`.
struct LoggedValue {
  struct Cut {
    friend bool operator==(Cut, Cut) = default;
  };
  std::variant<std::monostate, std::int64_t, double, std::string, Cut> value;

  const std::string* text() const { return std::get_if<std::string>(&value); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value); }
};

/// A row of a table's leaf page in a log: which frame holds that image of the page (1 is the
/// first), and its columns in table order.
struct LoggedRow {
  std::int64_t frame = 0;
  std::vector<LoggedValue> columns;
};

/// Which images of the log's pages are read.
enum class LoggedImages {
  latest,  // of each page its latest committed image: what a replay writes into the file
  every,   // every committed image, in frame order: each state the log passed through
};

/// Calls `visit` for every row on the table leaf pages among the committed images of the log at
/// `log`. Returns how many frames a replay would take in (0: none, the log would change nothing),
/// or nothing when the file cannot be read.
std::optional<std::int64_t> forEachLoggedRow(const std::filesystem::path& log, LoggedImages images,
                                             const std::function<void(const LoggedRow&)>& visit);

/// What a replay of a log writes into its file: of each page its latest committed image (where it
/// lies in the log), and the file's size after the last commit.
struct ReplayedPages {
  std::uint32_t pageSize = 0;
  std::int64_t committed = 0;    // frames a replay takes in (0: none, it writes nothing)
  std::uint32_t pagesAfter = 0;  // the file's size in pages after the last commit
  std::map<std::uint32_t, std::int64_t> latest;  // page number: frame (1 is the first)
};

/// The pages a replay of the log at `log` writes; nothing when it cannot be read.
std::optional<ReplayedPages> replayedPages(const std::filesystem::path& log);
/// Writes those pages from the log into `file`, a database file's bytes with room for
/// `pages.pagesAfter` pages. False when the log cannot be read.
bool writeReplayedPages(const std::filesystem::path& log, const ReplayedPages& pages, unsigned char* file);
/// The page size a database file's header (its first `size` bytes) names; nothing without one.
std::optional<std::uint32_t> filePageSize(const unsigned char* header, std::size_t size);

/// A log's salts and length, as a program last saw the log it uses, or as the -wal at a path holds
/// them. SQLite only ever moves a log on: each time it starts the log over, the first salt grows by
/// one (the -shm keeps the salts the next header takes), and within one start the log only grows.
struct LogHeading {
  std::array<unsigned char, 8> salts{};
  std::int64_t size = 0;
  // When the file's status last changed (nanoseconds), and the header of the last frame its length
  // holds. SQLite writes a log only to move it on; nothing but a write from outside (a copy of the
  // same bytes written back) changes the status of a log whose salts, length and bytes stay.
  std::int64_t changed = 0;
  std::array<unsigned char, 24> lastFrame{};
  // When its bytes last changed (nanoseconds). Every write sets it to its status's change time;
  // only something setting it (a copy keeping a file's times) leaves the two apart.
  std::int64_t modified = 0;
  // The whole frames its length holds.
  std::int64_t frames = 0;
};
/// The salts and length of the -wal at `log`; nothing when it holds no whole header.
std::optional<LogHeading> logHeading(const std::filesystem::path& log);
/// Whether `now` holds the very bytes of `seen` but was written since by something that is not
/// SQLite moving the log on: the log a program last saw, copied back over the path.
bool logWrittenBackSince(const LogHeading& now, const LogHeading& seen);
/// Whether the -wal at `log`, whose heading is `now`, holds `seen` grown on (the same start, the
/// frame `seen` ended with at its place), its bytes last written by something that is not SQLite:
/// a copy that kept the times of a longer copy of that log (a folder backed up after more commits,
/// restored in place with `cp -a`, `rsync -a` or `tar`). SQLite growing the log leaves its times
/// together.
bool logGrownOnByCopySince(const std::filesystem::path& log, const LogHeading& now, const LogHeading& seen);
/// Whether `now` is an older log than `seen`: begun before it, or the same start cut shorter. Only a
/// copy brings a log back (a folder restored from a backup, `rsync --inplace`). Meaningless where
/// `seen` comes from an index built afresh for an empty log: it holds no salts (the next header's are
/// drawn at random).
bool logOlderThan(const LogHeading& now, const LogHeading& seen);

/// Writes the log's committed frames over `file` (a database file's bytes) as a replay does, the
/// file cut or grown to the size the last commit gives. False when the log cannot be read or its
/// pages are not the file's size; true, changing nothing, when a replay takes in no frame.
bool replayOnto(const std::filesystem::path& log, std::string& file);

}  // namespace quillmere
