// Replays saved inputs through a fuzz target's entry point, built with the
// ordinary compiler and linked into the target in place of libFuzzer: every
// file named on the command line, and every file in a named folder, is fed
// to LLVMFuzzerTestOneInput once, in name order. The targets abort on a
// wrong answer, so an input that once found a fault fails the replay.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Only some targets have one.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);

  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path named = argv[i];
    std::error_code error;
    if (!fs::is_directory(named, error)) {
      inputs.push_back(named);
      continue;
    }
    for (const auto& entry : fs::directory_iterator(named, error)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    if (error) {
      std::fprintf(stderr, "replay: cannot list %s\n", argv[i]);
      return 2;
    }
  }
  // A wrong path must not pass as "nothing failed".
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 2;
  }
  std::sort(inputs.begin(), inputs.end());

  for (const fs::path& input : inputs) {
    const std::optional<std::string> bytes = support::ReadWhole(input.string());
    if (!bytes) {
      std::fprintf(stderr, "replay: cannot read %s\n", input.string().c_str());
      return 2;
    }
    std::printf("replay: %s (%zu bytes)\n", input.string().c_str(), bytes->size());
    std::fflush(stdout);
    // The target gets its own copy, as under libFuzzer, never a null pointer.
    const std::vector<uint8_t> copy =
        bytes->empty() ? std::vector<uint8_t>(1) : std::vector<uint8_t>(bytes->begin(), bytes->end());
    LLVMFuzzerTestOneInput(copy.data(), bytes->size());
  }
  std::printf("replay: %zu inputs, no finding\n", inputs.size());
  return 0;
}
