// A draw order ranked on another thread as a project opens, taken by the session afterwards: whatever
// happened in between (the session's own edits, another program's commit taken in, its own order
// ranked meanwhile), the order the session gives is the one a fresh ranking of its graph gives.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "SessionEdits.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

std::vector<DrawOrder::Key> keysOf(const DrawOrder& order) {
  std::vector<DrawOrder::Key> keys;
  for (std::size_t k = 0; k < order.size(); ++k) keys.push_back(order.at(k));
  return keys;
}

TEST(SessionDrawOrder, AnOrderRankedElsewhereIsBroughtUpToDateWithWhatHappenedSince) {
  struct Case {
    const char* name;
    std::function<void(ProjectSession&, const std::filesystem::path&)> meanwhile;
  } cases[] = {
      {"nothing", [](ProjectSession&, const std::filesystem::path&) {}},
      {"an edit", [](ProjectSession& session, const std::filesystem::path&) { performAddNode(session, "Added"); }},
      {"another program's commit taken in",
       [](ProjectSession& session, const std::filesystem::path& file) {
         ProjectSession other = ProjectSession::open(file);
         performAddNode(other, "From elsewhere");
         other.close();
         ASSERT_TRUE(session.refreshIfChangedElsewhere());
       }},
      {"its own order ranked, then an edit",
       [](ProjectSession& session, const std::filesystem::path&) {
         (void)session.drawOrder();
         performAddNode(session, "Added");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory directory;
    const std::filesystem::path file = directory / "ranked.qmere";
    createRootWithThreeChildren(file).close();
    ProjectSession session = ProjectSession::open(file);
    DrawOrder ranked;
    std::thread([&ranked, graph = session.graph()] { ranked.update(graph); }).join();

    c.meanwhile(session, file);
    session.adoptDrawOrder(std::move(ranked));
    DrawOrder fresh;
    fresh.update(session.graph());
    EXPECT_EQ(keysOf(session.drawOrder()), keysOf(fresh));
    EXPECT_GT(session.drawOrder().size(), 3u);
    session.close();
  }
}

}  // namespace
