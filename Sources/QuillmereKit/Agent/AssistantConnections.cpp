// The default child-program runner with its 30-second limit.
#include "Agent/AssistantConnections.hpp"

namespace quillmere {

std::optional<AssistantConnections::ProgramResult> AssistantConnections::runProgram(
    const std::string& executable, const std::vector<std::string>& arguments, std::chrono::milliseconds timeLimit,
    std::chrono::milliseconds outputGrace) {
  return ChildProcess::run(executable, arguments, timeLimit, outputGrace);
}

}  // namespace quillmere
