// Reading a -wal file's frames and the rows on its pages (see LogFrames.hpp). The layouts are
// SQLite's documented file format: the log's header and frames, the b-tree page, the cell and the
// record.
#include "Store/Companions/LogFrames.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace quillmere {

namespace {

constexpr std::size_t logHeaderBytes = 32;
constexpr std::size_t frameHeaderBytes = 24;
constexpr std::uint32_t logMagic = 0x377f0682;
constexpr std::uint32_t logFormat = 3007000;

std::uint32_t bigEndian32(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

std::uint32_t littleEndian32(const unsigned char* bytes) {
  return (std::uint32_t{bytes[3]} << 24) | (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[1]} << 8) |
         std::uint32_t{bytes[0]};
}

/// The log's running checksum over `size` bytes (a multiple of 8), its words read in the byte order
/// the log's magic number names.
void checksum(bool bigEndianWords, const unsigned char* bytes, std::size_t size, std::uint32_t sums[2]) {
  std::uint32_t first = sums[0];
  std::uint32_t second = sums[1];
  for (std::size_t at = 0; at + 8 <= size; at += 8) {
    const std::uint32_t a = bigEndianWords ? bigEndian32(bytes + at) : littleEndian32(bytes + at);
    const std::uint32_t b = bigEndianWords ? bigEndian32(bytes + at + 4) : littleEndian32(bytes + at + 4);
    first += a + second;
    second += b + first;
  }
  sums[0] = first;
  sums[1] = second;
}

/// Where frame `index` (1 is the first) begins in a log of pages of `pageSize` bytes.
std::int64_t frameOffset(std::int64_t index, std::uint32_t pageSize) {
  return static_cast<std::int64_t>(logHeaderBytes) + (index - 1) * static_cast<std::int64_t>(frameHeaderBytes + pageSize);
}

/// Reads up to `size` bytes at `offset`; how many it read (fewer where the file ends sooner).
std::size_t readUpTo(int descriptor, unsigned char* into, std::size_t size, std::int64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t count = ::pread(descriptor, into + done, size - done, static_cast<off_t>(offset + done));
    if (count <= 0) break;
    done += static_cast<std::size_t>(count);
  }
  return done;
}

bool readAt(int descriptor, unsigned char* into, std::size_t size, std::int64_t offset) {
  return readUpTo(descriptor, into, size, offset) == size;
}

/// A log's frames read in order, a block of them at a time: a log a reader kept from being reset
/// runs to hundreds of megabytes, read a frame per call it costs more in calls than in bytes.
class FrameBlocks {
 public:
  FrameBlocks(int descriptor, std::uint32_t pageSize, std::int64_t frames)
      : descriptor_(descriptor), pageSize_(pageSize), frameSize_(frameHeaderBytes + pageSize), frames_(frames),
        blockFrames_(std::max<std::int64_t>(1, static_cast<std::int64_t>((std::size_t{1} << 20) / frameSize_))) {}

  /// Frame `index`'s bytes (its header, then its page), asked in increasing order; nothing when
  /// the log cannot be read there (cut short meanwhile, say: the frames before it still read).
  const unsigned char* frame(std::int64_t index) {
    if (index < first_ || index >= first_ + count_) {
      const std::int64_t count = std::min(blockFrames_, frames_ - index + 1);
      if (count <= 0) return nullptr;
      buffer_.resize(static_cast<std::size_t>(count) * frameSize_);
      first_ = index;
      count_ = static_cast<std::int64_t>(readUpTo(descriptor_, buffer_.data(), buffer_.size(), frameOffset(index, pageSize_)) /
                                         frameSize_);
      if (count_ == 0) return nullptr;
    }
    return buffer_.data() + static_cast<std::size_t>(index - first_) * frameSize_;
  }

 private:
  int descriptor_;
  std::uint32_t pageSize_;
  std::size_t frameSize_;
  std::int64_t frames_;
  std::int64_t blockFrames_;
  std::int64_t first_ = 0;
  std::int64_t count_ = 0;
  std::vector<unsigned char> buffer_;
};

/// A varint of the file format at `at`, not reading past `end`; nothing when it runs off.
std::optional<std::uint64_t> varint(const unsigned char* page, std::size_t& at, std::size_t end) {
  std::uint64_t value = 0;
  for (int i = 0; i < 9; ++i) {
    if (at >= end) return std::nullopt;
    const unsigned char byte = page[at++];
    if (i == 8) return (value << 8) | byte;
    value = (value << 7) | (byte & 0x7f);
    if ((byte & 0x80) == 0) return value;
  }
  return value;
}

/// The columns of a record whose first `local` bytes start at `record`; columns past them are cut.
std::vector<LoggedValue> recordColumns(const unsigned char* record, std::size_t local, std::uint64_t whole) {
  std::vector<LoggedValue> columns;
  std::size_t at = 0;
  const std::optional<std::uint64_t> headerSize = varint(record, at, local);
  if (!headerSize || *headerSize > local || *headerSize < at) return columns;
  std::vector<std::uint64_t> types;
  while (at < *headerSize) {
    const std::optional<std::uint64_t> type = varint(record, at, static_cast<std::size_t>(*headerSize));
    if (!type) return {};
    types.push_back(*type);
  }
  std::uint64_t body = *headerSize;
  for (const std::uint64_t type : types) {
    std::uint64_t size = 0;
    if (type >= 12) size = (type - 12) / 2;
    else if (type >= 1 && type <= 4) size = type;
    else if (type == 5) size = 6;
    else if (type == 6 || type == 7) size = 8;
    else if (type == 10 || type == 11) return {};
    LoggedValue value;
    if (body + size > whole) return {};
    if (body + size > local) {
      value.value = LoggedValue::Cut{};
    } else if (type == 0) {
      value.value = std::monostate{};
    } else if (type == 8 || type == 9) {
      value.value = static_cast<std::int64_t>(type - 8);
    } else if (type <= 6) {
      // Big-endian two's complement of `size` bytes.
      std::uint64_t bits = (record[body] & 0x80) ? ~std::uint64_t{0} : 0;
      for (std::uint64_t i = 0; i < size; ++i) bits = (bits << 8) | record[body + i];
      value.value = static_cast<std::int64_t>(bits);
    } else if (type == 7) {
      std::uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits = (bits << 8) | record[body + i];
      double real = 0;
      std::memcpy(&real, &bits, sizeof real);
      value.value = real;
    } else {
      value.value = std::string(reinterpret_cast<const char*>(record + body), static_cast<std::size_t>(size));
    }
    columns.push_back(std::move(value));
    body += size;
  }
  return columns;
}

/// The rows of a table leaf page image (`pageNumber` 1 carries the file's header first).
void leafRows(const unsigned char* page, std::size_t pageSize, std::uint32_t pageNumber, std::size_t usable,
              std::int64_t frame, const std::function<void(const LoggedRow&)>& visit) {
  const std::size_t header = pageNumber == 1 ? 100 : 0;
  if (pageSize < header + 8 || page[header] != 0x0d) return;
  const std::size_t cells = (std::size_t{page[header + 3]} << 8) | page[header + 4];
  const std::size_t pointers = header + 8;
  if (pointers + 2 * cells > usable) return;
  // A table leaf keeps a payload on the page up to the size the file format gives; the rest spills.
  const std::uint64_t most = usable - 35;
  const std::uint64_t least = ((usable - 12) * 32 / 255) - 23;
  for (std::size_t cell = 0; cell < cells; ++cell) {
    std::size_t at = (std::size_t{page[pointers + 2 * cell]} << 8) | page[pointers + 2 * cell + 1];
    if (at < pointers + 2 * cells || at >= usable) continue;
    const std::optional<std::uint64_t> payload = varint(page, at, usable);
    if (!payload || !varint(page, at, usable)) continue;
    std::uint64_t local = *payload;
    if (local > most) {
      const std::uint64_t kept = least + ((*payload - least) % (usable - 4));
      local = kept <= most ? kept : least;
    }
    if (at + local > usable) continue;
    LoggedRow row;
    row.frame = frame;
    row.columns = recordColumns(page + at, static_cast<std::size_t>(local), *payload);
    if (!row.columns.empty()) visit(row);
  }
}

/// The log's committed frames as a replay takes them in: the frames whose salts and running
/// checksum hold, up to the last one that ends a commit; of each page the latest of them. Nothing
/// when the log cannot be read; no committed frames where SQLite would ignore the log.
std::optional<ReplayedPages> scanCommitted(int descriptor) {
  const off_t size = ::lseek(descriptor, 0, SEEK_END);
  if (size < 0) return std::nullopt;
  ReplayedPages scan;
  unsigned char header[logHeaderBytes];
  if (static_cast<std::size_t>(size) < logHeaderBytes) return scan;
  if (!readAt(descriptor, header, sizeof header, 0)) return std::nullopt;
  // A header SQLite would not take: the log is ignored, and nothing is replayed.
  const std::uint32_t magic = bigEndian32(header);
  const std::uint32_t pageSize = bigEndian32(header + 8);
  if ((magic & 0xfffffffe) != logMagic || pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
    return scan;
  const bool bigEndianWords = (magic & 1) != 0;
  std::uint32_t sums[2] = {0, 0};
  checksum(bigEndianWords, header, 24, sums);
  if (sums[0] != bigEndian32(header + 24) || sums[1] != bigEndian32(header + 28)) return scan;
  if (bigEndian32(header + 4) != logFormat) return scan;
  scan.pageSize = pageSize;

  const std::int64_t frames = (static_cast<std::int64_t>(size) - static_cast<std::int64_t>(logHeaderBytes)) /
                              static_cast<std::int64_t>(frameHeaderBytes + pageSize);
  FrameBlocks blocks(descriptor, pageSize, frames);
  std::map<std::uint32_t, std::int64_t> pending;
  for (std::int64_t index = 1; index <= frames; ++index) {
    const unsigned char* frame = blocks.frame(index);
    if (frame == nullptr) return std::nullopt;
    if (std::memcmp(frame + 8, header + 16, 8) != 0) break;
    const std::uint32_t page = bigEndian32(frame);
    if (page == 0) break;
    checksum(bigEndianWords, frame, 8, sums);
    checksum(bigEndianWords, frame + frameHeaderBytes, pageSize, sums);
    if (sums[0] != bigEndian32(frame + 16) || sums[1] != bigEndian32(frame + 20)) break;
    pending[page] = index;
    if (const std::uint32_t pagesAfter = bigEndian32(frame + 4); pagesAfter != 0) {
      for (const auto& [number, at] : pending) scan.latest[number] = at;
      pending.clear();
      scan.committed = index;
      scan.pagesAfter = pagesAfter;
    }
  }
  return scan;
}

/// A log file open for reading, closed when it goes.
struct LogFile {
  int descriptor;
  explicit LogFile(const std::filesystem::path& log) : descriptor(::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) {}
  ~LogFile() {
    if (descriptor >= 0) ::close(descriptor);
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
};

}  // namespace

std::optional<std::int64_t> forEachLoggedRow(const std::filesystem::path& log, LoggedImages images,
                                             const std::function<void(const LoggedRow&)>& visit) {
  const LogFile file(log);
  if (file.descriptor < 0) return std::nullopt;
  const int descriptor = file.descriptor;
  const std::optional<ReplayedPages> scan = scanCommitted(descriptor);
  if (!scan) return std::nullopt;
  if (scan->committed == 0) return 0;
  const std::uint32_t pageSize = scan->pageSize;
  const std::map<std::uint32_t, std::int64_t>& latest = scan->latest;
  const std::int64_t committed = scan->committed;

  // The file's reserved bytes per page, where the log holds its first page.
  std::size_t usable = pageSize;
  if (const auto first = latest.find(1); first != latest.end()) {
    unsigned char reserved = 0;
    if (readAt(descriptor, &reserved, 1, frameOffset(first->second, pageSize) + frameHeaderBytes + 20) && reserved < pageSize - 480) usable = pageSize - reserved;
  }
  if (images == LoggedImages::every) {
    FrameBlocks blocks(descriptor, pageSize, committed);
    for (std::int64_t index = 1; index <= committed; ++index) {
      const unsigned char* frame = blocks.frame(index);
      if (frame == nullptr) return std::nullopt;
      leafRows(frame + frameHeaderBytes, pageSize, bigEndian32(frame), usable, index, visit);
    }
    return committed;
  }
  std::vector<unsigned char> page(pageSize);
  for (const auto& [number, index] : latest) {
    if (!readAt(descriptor, page.data(), pageSize, frameOffset(index, pageSize) + frameHeaderBytes)) return std::nullopt;
    leafRows(page.data(), pageSize, number, usable, index, visit);
  }
  return committed;
}

std::optional<LogHeading> logHeading(const std::filesystem::path& log) {
  const LogFile opened(log);
  if (opened.descriptor < 0) return std::nullopt;
  struct stat status {};
  unsigned char header[logHeaderBytes];
  if (::fstat(opened.descriptor, &status) != 0 || !readAt(opened.descriptor, header, sizeof header, 0) ||
      (bigEndian32(header) & ~1u) != logMagic)
    return std::nullopt;
  LogHeading heading;
  std::memcpy(heading.salts.data(), header + 16, heading.salts.size());
  heading.size = static_cast<std::int64_t>(status.st_size);
  heading.changed = static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
  heading.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  const std::uint32_t pageSize = bigEndian32(header + 8) == 1 ? 65536u : bigEndian32(header + 8);
  const std::int64_t frameSize = static_cast<std::int64_t>(frameHeaderBytes + pageSize);
  const std::int64_t frames = (heading.size - static_cast<std::int64_t>(logHeaderBytes)) / frameSize;
  if (pageSize >= 512) heading.frames = std::max<std::int64_t>(frames, 0);
  if (pageSize >= 512 && frames > 0)
    readUpTo(opened.descriptor, heading.lastFrame.data(), heading.lastFrame.size(), frameOffset(frames, pageSize));
  return heading;
}

bool logWrittenBackSince(const LogHeading& now, const LogHeading& seen) {
  return now.salts == seen.salts && now.size == seen.size && now.lastFrame == seen.lastFrame &&
         now.changed != seen.changed;
}

bool logGrownOnByCopySince(const std::filesystem::path& log, const LogHeading& now, const LogHeading& seen) {
  if (now.salts != seen.salts || now.size <= seen.size || now.modified == now.changed) return false;
  const LogFile opened(log);
  if (opened.descriptor < 0) return false;
  unsigned char header[logHeaderBytes];
  if (!readAt(opened.descriptor, header, sizeof header, 0) || !std::equal(now.salts.begin(), now.salts.end(), header + 16))
    return false;
  const std::uint32_t pageSize = bigEndian32(header + 8) == 1 ? 65536u : bigEndian32(header + 8);
  if (pageSize < 512) return false;
  const std::int64_t frames =
      (seen.size - static_cast<std::int64_t>(logHeaderBytes)) / static_cast<std::int64_t>(frameHeaderBytes + pageSize);
  if (frames <= 0) return true;
  std::array<unsigned char, 24> frame{};
  return readAt(opened.descriptor, frame.data(), frame.size(), frameOffset(frames, pageSize)) && frame == seen.lastFrame;
}

bool logOlderThan(const LogHeading& now, const LogHeading& seen) {
  if (now.salts == seen.salts) return now.size < seen.size;
  // The first salt counts the starts, wrapping around; the second is new at each.
  const auto starts = static_cast<std::int32_t>(bigEndian32(now.salts.data()) - bigEndian32(seen.salts.data()));
  return starts < 0;
}

std::optional<ReplayedPages> replayedPages(const std::filesystem::path& log) {
  const LogFile opened(log);
  if (opened.descriptor < 0) return std::nullopt;
  return scanCommitted(opened.descriptor);
}

bool writeReplayedPages(const std::filesystem::path& log, const ReplayedPages& pages, unsigned char* file) {
  const LogFile opened(log);
  if (opened.descriptor < 0) return false;
  for (const auto& [number, index] : pages.latest) {
    if (number > pages.pagesAfter) continue;
    if (!readAt(opened.descriptor, file + static_cast<std::size_t>(number - 1) * pages.pageSize, pages.pageSize,
                frameOffset(index, pages.pageSize) + frameHeaderBytes))
      return false;
  }
  return true;
}

std::optional<std::uint32_t> filePageSize(const unsigned char* header, std::size_t size) {
  if (size < 100) return std::nullopt;
  // 1 stands for 65536.
  return header[16] == 0 && header[17] == 1 ? 65536u : (std::uint32_t{header[16]} << 8) | header[17];
}

bool replayOnto(const std::filesystem::path& log, std::string& file) {
  const std::optional<ReplayedPages> pages = replayedPages(log);
  if (!pages) return false;
  if (pages->committed == 0) return true;
  const auto* header = reinterpret_cast<const unsigned char*>(file.data());
  if (const auto size = filePageSize(header, file.size()); size && *size != pages->pageSize) return false;
  file.resize(static_cast<std::size_t>(pages->pagesAfter) * pages->pageSize);
  return writeReplayedPages(log, *pages, reinterpret_cast<unsigned char*>(file.data()));
}

}  // namespace quillmere
