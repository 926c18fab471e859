// Untitled canvases: friendly names, the folder listing, copies, and throwing away empty canvases.
//
// A new canvas or copy is written under a hidden staging name in the folder, closed (so everything
// is in the main file), and then hard-linked to its final random name: link() refuses an existing
// target, where SQLite or rename() would replace it, and a lister never sees a half-made canvas.
#include "Store/UntitledCanvases.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <system_error>

#include "Platform/Files.hpp"
#include "Platform/UUID.hpp"
#include "Store/CommentStore.hpp"
#include "Store/ProjectStore.hpp"

namespace quillmere {

namespace fs = std::filesystem;

namespace {

constexpr char extension[] = ".qmere";

std::string storedName(ProjectStore& store) {
  try {
    if (auto name = store.meta(UntitledCanvases::nameKey)) return *name;
  } catch (...) {
    // An unreadable name counts as a missing one.
  }
  return UntitledCanvases::baseName;
}

std::string freeName(const std::set<std::string>& taken) {
  if (!taken.contains(UntitledCanvases::baseName)) return UntitledCanvases::baseName;
  for (long number = 2;; ++number) {
    std::string name = std::string(UntitledCanvases::baseName) + " " + std::to_string(number);
    if (!taken.contains(name)) return name;
  }
}

Date modificationTime(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return Date{std::numeric_limits<double>::lowest()};
  return Date::fromUnix(static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

// Nodes of every version and suggestions of every kind and status: an assistant's suggestions on a
// canvas that has no node yet are still work worth keeping.
std::int64_t contentCount(ProjectStore& store) {
  std::int64_t suggestions =
      store.database().scalar("SELECT count(*) FROM suggestions", [](const Row& row) { return row.integer(0); })
          .value_or(0);
  return store.totalNodeCount() + suggestions;
}

// Gives the finished staging file a final random name, never over an existing file.
fs::path publish(const fs::path& staging, const fs::path& folder) {
  for (;;) {
    fs::path target = folder / (UUID::random().string() + extension);
    if (::link(staging.c_str(), target.c_str()) == 0) return standardizedPath(target);
    if (errno != EEXIST) {
      throw fs::filesystem_error("cannot add the canvas", staging, target,
                                 std::error_code(errno, std::generic_category()));
    }
  }
}

// Runs `fill` on a staging path in the folder, then publishes the result. On any failure the
// staging file and its companions are removed and the error passed on.
template <class Fill>
fs::path build(const fs::path& folder, Fill&& fill) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);  // a real problem shows when the store writes the file
  // Appended piece by piece: `"." + std::string` trips a false -Wrestrict in GCC 12's optimiser.
  std::string name = ".";
  name += UUID::random().string();
  name += extension;
  name += "-new";
  const fs::path staging = folder / name;
  try {
    fill(staging);
    fs::path url = publish(staging, folder);
    ProjectStore::removeFiles(staging);
    return url;
  } catch (...) {
    ProjectStore::removeFiles(staging);
    throw;
  }
}

}  // namespace

fs::path UntitledCanvases::directory() {
  return CommentStore::directory() / "Untitled";
}

bool UntitledCanvases::isUntitled(const fs::path& file, const fs::path& folder) {
  return standardizedPath(file).parent_path().string() == standardizedPath(folder).string();
}

std::optional<std::string> UntitledCanvases::name(const fs::path& file) {
  try {
    ProjectStore store = ProjectStore::open(file);
    std::string name = storedName(store);
    store.close();
    return name;
  } catch (...) {
    return std::nullopt;
  }
}

fs::path UntitledCanvases::create(const fs::path& folder) {
  std::set<std::string> taken;
  for (const Entry& entry : all(folder)) taken.insert(entry.name);
  const std::string name = freeName(taken);
  return build(folder, [&](const fs::path& staging) {
    ProjectStore store = ProjectStore::create(staging, Date::now());
    store.setMeta(nameKey, name);
    store.close();
  });
}

std::vector<UntitledCanvases::Entry> UntitledCanvases::all(const fs::path& folder) {
  std::vector<Entry> entries;
  std::error_code error;
  fs::directory_iterator listing(folder, error);
  if (error) return entries;
  for (; listing != fs::directory_iterator(); listing.increment(error)) {
    if (error) break;
    const fs::path file = listing->path();
    if (file.extension() != extension) continue;
    try {
      ProjectStore store = ProjectStore::open(file);
      std::string name = storedName(store);
      store.close();
      entries.push_back(Entry{standardizedPath(file), std::move(name), modificationTime(file)});
    } catch (...) {
      // Not a project, damaged, locked or a folder: not listed, and reserves no name.
    }
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
  return entries;
}

fs::path UntitledCanvases::duplicate(ProjectStore& store, const std::string& name, const fs::path& folder) {
  return build(folder, [&](const fs::path& staging) {
    store.copy(staging);
    ProjectStore copy = ProjectStore::open(staging);
    // A new project id: comments are keyed by it, so the copy starts without its source's.
    copy.setMeta("project_id", UUID::random().string());
    copy.setMeta(nameKey, name + " copy");
    copy.close();
  });
}

bool UntitledCanvases::isEmpty(const fs::path& file) {
  try {
    ProjectStore store = ProjectStore::open(file);
    bool empty = contentCount(store) == 0;
    store.close();
    return empty;
  } catch (...) {
    return false;
  }
}

void UntitledCanvases::discardIfEmpty(const fs::path& file) {
  try {
    ProjectStore store = ProjectStore::open(file);
    // Under the write lock, a server's commit is either counted here or comes after the removal.
    store.writing([&] {
      if (contentCount(store) != 0) return;
      ProjectStore::removeFiles(file);
      std::error_code error;
      if (fs::symlink_status(file, error).type() != fs::file_type::not_found) return;
      // A server that opened the file before it was removed still reaches it through its open
      // connection. Without a version its next commit fails, instead of reporting success about
      // a file nobody can open again.
      store.database().run("DELETE FROM versions");
    });
    store.close();
  } catch (...) {
    // Keeping a canvas that could not be checked is the safe answer.
  }
}

void UntitledCanvases::discard(const fs::path& file) {
  ProjectStore::removeFiles(file);
}

}  // namespace quillmere
