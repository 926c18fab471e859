// Runs a fuzz target over the files of its corpus folders (and over single files named), in the
// normal test build, so a fixed crash stays fixed. Exits 0 when every input ran. As under libFuzzer,
// whose timer signals the process every few seconds, a signal now and then interrupts whatever a
// target waits on: a target must take an interrupted wait for what it is.
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

std::vector<std::uint8_t> contents(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

/// A timer signal every 50 ms, handled without restarting what it interrupts, as libFuzzer's is.
void interruptNowAndThen() {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  if (::sigaction(SIGALRM, &action, nullptr) != 0) return;
  itimerval every{};
  every.it_interval.tv_usec = 50'000;
  every.it_value.tv_usec = 50'000;
  ::setitimer(ITIMER_REAL, &every, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // Taken as absolute first: a target's setup may change the working folder.
  std::vector<std::filesystem::path> given;
  for (int i = 1; i < argc; ++i) given.push_back(std::filesystem::absolute(argv[i]));
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  interruptNowAndThen();
  std::vector<std::filesystem::path> inputs;
  for (const std::filesystem::path& path : given) {
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    } else {
      inputs.push_back(path);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs\n");
    return 1;
  }
  for (const auto& input : inputs) {
    std::vector<std::uint8_t> data = contents(input);
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::printf("%zu inputs ran\n", inputs.size());
  return 0;
}
