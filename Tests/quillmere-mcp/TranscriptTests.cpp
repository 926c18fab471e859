// Transcripts of the program on the wire. Each file under transcripts/ opens with comment lines
// ("# ") naming the faults it guards, then alternates the lines a client sends ("-> ") with the
// lines the program must write back ("<- "), in order. "$TMP" stands for the test's temporary
// folder. Every transcript also checks that the end of input ends the program with status 0 and no
// further output. Run with QUILLMERE_UPDATE_TRANSCRIPTS=1 to rewrite the expected lines from what
// the program writes now (comments and sent lines are kept).
//
// Header directives set the world up before the program starts:
//   "#! no CLAUDE_PROJECT_DIR"  the repository comes from roots or the working folder instead;
//   "#! project <path>"         an empty project file at $TMP/<path>;
//   "#! viewing <path>"         the application (this test process) shows $TMP/<path>.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/PreferencesFile.hpp"
#include "ServerProcess.hpp"
#include "Session/ProjectSession.hpp"
#include "Support/TempDirectory.hpp"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;

fs::path transcriptFolder() { return fs::path(QUILLMERE_SERVER_TEST_DIR) / "transcripts"; }

struct Step {
  std::string sent;
  std::vector<std::string> expected;
};

struct Transcript {
  std::vector<std::string> header;  // comment lines, kept as they are
  std::vector<Step> steps;
};

Transcript readTranscript(const fs::path& file) {
  std::ifstream in(file);
  Transcript transcript;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("->", 0) == 0) {
      transcript.steps.push_back({line.size() > 3 ? line.substr(3) : std::string(), {}});
    } else if (line.rfind("<-", 0) == 0) {
      if (transcript.steps.empty()) throw std::runtime_error("an expected line before any sent line");
      transcript.steps.back().expected.push_back(line.size() > 3 ? line.substr(3) : std::string());
    } else if (transcript.steps.empty()) {
      transcript.header.push_back(line);
    }
  }
  return transcript;
}

void writeTranscript(const fs::path& file, const Transcript& transcript) {
  std::ofstream out(file);
  for (const std::string& line : transcript.header) out << line << "\n";
  for (const Step& step : transcript.steps) {
    out << "-> " << step.sent << "\n";
    for (const std::string& line : step.expected) out << "<- " << line << "\n";
  }
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

bool updating() {
  const char* value = std::getenv("QUILLMERE_UPDATE_TRANSCRIPTS");
  return value != nullptr && std::string(value) == "1";
}

std::vector<fs::path> transcriptFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(transcriptFolder()))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class TranscriptTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(TranscriptTest, ProgramAnswersAsRecorded) {
  const fs::path file = GetParam();
  Transcript transcript = readTranscript(file);
  ASSERT_FALSE(transcript.steps.empty()) << file;
  TempDirectory temporary;
  const std::string tmp = temporary.path().string();
  ServerWorld world(temporary.path());

  bool withProjectDirectory = true;
  for (const std::string& line : transcript.header) {
    if (line == "#! no CLAUDE_PROJECT_DIR") withProjectDirectory = false;
    if (line.rfind("#! project ", 0) == 0) {
      fs::path file = temporary.path() / line.substr(11);
      fs::create_directories(file.parent_path());
      ProjectSession::create(file).close();
    }
    if (line.rfind("#! viewing ", 0) == 0) {
      ProjectDirectory::noteOpened(temporary.path() / line.substr(11), PreferencesFile(world.preferences()),
                                   world.data() / "Quillmere" / "Untitled");
    }
  }
  ServerProcess server(world.environment(withProjectDirectory), world.repository());

  for (Step& step : transcript.steps) {
    std::vector<std::string> answered = server.exchange(replaceAll(step.sent, "$TMP", tmp));
    for (std::string& line : answered) line = replaceAll(line, tmp, "$TMP");
    if (updating()) {
      step.expected = answered;
    } else {
      EXPECT_EQ(answered, step.expected) << file.filename().string() << ", after sending: " << step.sent;
    }
  }
  std::vector<std::string> rest;
  EXPECT_EQ(server.finish(&rest), 0);
  EXPECT_TRUE(rest.empty()) << "output after the end of input: " << (rest.empty() ? "" : rest.front());
  if (updating()) writeTranscript(file, transcript);
}

INSTANTIATE_TEST_SUITE_P(Transcripts, TranscriptTest, ::testing::ValuesIn(transcriptFiles()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace quillmere::testing
