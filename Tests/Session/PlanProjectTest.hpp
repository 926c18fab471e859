// A test's one project, "plan.qmere" with a node, opened as the application opens it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "Session/SessionEdits.hpp"
#include "Support/FoundOnDisk.hpp"
#include "Support/TempDirectory.hpp"

namespace quillmere::testing {

class PlanProjectTest : public ::testing::Test {
 protected:
  TempDirectory directory;
  std::filesystem::path file = directory / "plan.qmere";

  void SetUp() override {
    ProjectSession session = ProjectSession::create(file);
    performAddNode(session, "Start");
    session.close();
  }

  /// A session that, as the window's, refuses writes once its file is no longer at the path.
  ProjectSession applicationSession() {
    ProjectSession session = ProjectSession::open(file);
    session.store().database().requireFileAtPathForWrites();
    return session;
  }

  /// git clean -X.
  void removeCompanions() {
    std::filesystem::remove(companion(file, "-wal"));
    std::filesystem::remove(companion(file, "-shm"));
  }
};

}  // namespace quillmere::testing
