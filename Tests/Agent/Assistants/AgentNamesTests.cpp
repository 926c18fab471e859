/*
 * Checks AgentNames::friendly against a table of client names and the names shown for them. Known
 * spellings match whatever their case, so "CLAUDE CODE" gives "Claude Code", while " cursor" with
 * its leading space counts as unknown and comes back unchanged.
 */
#include <gtest/gtest.h>

#include "Agent/Assistants/AgentNames.hpp"

using namespace quillmere;

TEST(AgentNames, KnownClientsGetTheirDisplayNameAndOthersStayAsGiven) {
  struct Case {
    const char* client;
    const char* shown;
  } cases[] = {
      {"claude-ai", "Claude"},
      {"Claude Desktop", "Claude"},
      {"claude-desktop", "Claude"},
      {"Claude-Code", "Claude Code"},
      {"CLAUDE CODE", "Claude Code"},
      {"cursor-vscode", "Cursor"},
      {"Cursor", "Cursor"},
      {"Visual Studio Code", "VS Code"},
      {"vscode", "VS Code"},
      {"VS Code", "VS Code"},
      // Unknown names keep their case and spacing.
      {"My-Agent", "My-Agent"},
      {" cursor", " cursor"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    EXPECT_EQ(AgentNames::friendly(c.client), c.shown);
  }
}
