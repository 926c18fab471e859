// Costs of the SQLite layer that every commit and read of the store pays: a cached statement's
// reset, bind and step, inside one immediate transaction and as a point read.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "Store/Database.hpp"
#include "Store/Schema.hpp"

using namespace quillmere;

namespace {

class ScratchFile {
 public:
  ScratchFile()
      : path_(std::filesystem::temp_directory_path() /
              ("quillmere-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".qmere")) {}
  ~ScratchFile() {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_.string() + suffix, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

Database openProject(const std::filesystem::path& path) {
  Database database(path, true);
  database.execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;");
  Schema::create(database);
  database.run("INSERT INTO versions (id, number, created_at) VALUES (?, 1, ?)", {"version", 0.0});
  return database;
}

// One logged operation as the store writes it: a row insert through a cached statement.
void BM_CachedInsertInTransaction(benchmark::State& state) {
  ScratchFile file;
  Database database = openProject(file.path());
  const auto rows = state.range(0);
  std::int64_t next = 0;
  for (auto _ : state) {
    database.transaction([&] {
      for (std::int64_t i = 0; i < rows; ++i) {
        ++next;
        database.run(
            "INSERT INTO nodes (id, version_id, handle, shape, x, y, label, created_at) VALUES (?, ?, ?, 1, ?, ?, ?, ?)",
            {"node-" + std::to_string(next), "version", next, 1.5, -2.5, "Label", 0.0});
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_CachedInsertInTransaction)->Arg(1)->Arg(100);

void BM_CachedPointRead(benchmark::State& state) {
  ScratchFile file;
  Database database = openProject(file.path());
  database.transaction([&] {
    for (int i = 1; i <= 1000; ++i) {
      database.run("INSERT INTO nodes (id, version_id, handle, shape, x, y, created_at) VALUES (?, ?, ?, 1, 0, 0, 0)",
                   {"node-" + std::to_string(i), "version", i});
    }
  });
  int i = 0;
  for (auto _ : state) {
    auto label = database.scalar("SELECT label FROM nodes WHERE id = ?", {"node-" + std::to_string(i++ % 1000 + 1)},
                                 [](const Row& row) { return row.text(0); });
    benchmark::DoNotOptimize(label);
  }
}
BENCHMARK(BM_CachedPointRead);

}  // namespace
