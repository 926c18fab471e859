// Arbitrary bytes as the shared preferences file: every read treats what it cannot use as absent,
// a change rewrites the file keeping the entries of unknown form, and the live agent environment
// (which reads the last project, the recent projects and what the application shows from this
// file) is built without failing.
#include <cstdlib>
#include <fstream>

#include "Agent/Workspace/AgentEnvironment.hpp"
#include "Agent/Workspace/ProjectDirectory.hpp"
#include "FuzzSupport.hpp"
#include "Platform/PreferencesFile.hpp"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::throwawayHome();
  std::optional<PreferencesFile> preferences = ProjectDirectory::defaults();
  if (!preferences) std::abort();
  std::filesystem::create_directories(preferences->file().parent_path());
  {
    std::ofstream stream(preferences->file(), std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  PreferencesFile::Entries before = preferences->entries();
  for (const auto& [key, value] : before) {
    (void)preferences->text(key);
    (void)preferences->integer(key);
    (void)preferences->boolean(key);
    (void)preferences->real(key);
    (void)preferences->texts(key);
    (void)preferences->data(key);
  }
  AgentEnvironment environment = AgentEnvironment::live("Fuzz", {});
  (void)environment;

  // A change keeps every other entry as it was read.
  if (preferences->set("fuzz.marker", std::int64_t{1})) {
    PreferencesFile::Entries after = preferences->entries();
    after.erase("fuzz.marker");
    before.erase("fuzz.marker");
    if (after != before) std::abort();
  }
  std::filesystem::remove(preferences->file());
  return 0;
}
