#include <exception>
#include <iostream>

#include "startup/startup.h"

int main() {
  // The game reads and writes only through the C++ streams.
  std::ios::sync_with_stdio(false);
  try {
    return RunStartup();
  } catch (const std::exception& error) {
    // Only exhaustion (a line larger than memory) can get here.
    std::cout.flush();
    std::cerr << "Gloamspirewarrens stopped: " << error.what() << "\n";
    return 1;
  }
}
