#include "cli/run.hpp"

#include <cstdio>

namespace corbel::cli {

int main_entry(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("Error: not yet built: corbel\n", stderr);
  return 1;
}

}  // namespace corbel::cli
