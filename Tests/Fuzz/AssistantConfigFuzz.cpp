// Arbitrary bytes as an assistant's configuration file: reading the registered command never
// throws, the state is read without failing, and rewriting the entry either refuses the bytes
// with a DecodingError or gives a file that reads back with the entry in place.
#include <cstdlib>
#include <fstream>

#include "Agent/Assistants/AssistantConnections.hpp"
#include "FuzzSupport.hpp"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& home = fuzzing::throwawayHome();
  std::string_view config = fuzzing::bytes(data, size);
  // A server program that exists, since a missing one is never registered.
  static const std::filesystem::path helper = [&] {
    std::filesystem::path program = home / "bin/quillmere-mcp";
    std::filesystem::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program;
  }();

  for (std::string_view key : {"mcpServers", "servers"}) {
    (void)AssistantSettings::registeredCommand(config, key);
    try {
      std::string updated = AssistantSettings::update(config, key, AssistantSettings::entry(helper));
      if (AssistantSettings::registeredCommand(updated, key) != helper.string()) std::abort();
      std::string removed = AssistantSettings::update(updated, key, std::nullopt);
      if (AssistantSettings::registeredCommand(removed, key)) std::abort();
    } catch (const DecodingError&) {
    }
  }

  AssistantConnections connections(
      home, helper, [](const std::string&, const std::vector<std::string>&) { return std::nullopt; },
      [](const std::string&) { return false; }, home / "config");
  for (Assistant assistant : Assistant::allCases) {
    AssistantConnections::Settings settings = connections.settings(assistant);
    std::filesystem::create_directories(settings.file.parent_path());
    {
      std::ofstream stream(settings.file, std::ios::binary | std::ios::trunc);
      stream << config;
    }
    (void)connections.state(assistant);
    try {
      if (assistant == Assistant::claudeDesktop) {
        connections.connect(assistant);
        if (connections.state(assistant) != AssistantConnections::State::connected) std::abort();
      }
    } catch (const AssistantError&) {
    }
    std::filesystem::remove(settings.file);
  }
  return 0;
}
