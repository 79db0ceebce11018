// The smallest C++ program that greets: run.sh's floor for start-up time and
// idle memory, built with the game's own toolchain and flags.
#include <iostream>

int main() {
  std::cout << "Hello, world!\n";
  return 0;
}
