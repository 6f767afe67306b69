#pragma once

namespace corbel::cli {

// The program's entry: runs the command line and returns the process exit status.
int main_entry(int argc, char** argv);

}  // namespace corbel::cli
