/*
 * Hands the command line to the cli layer and returns its result as the exit status.
 */
#include "cli/run.hpp"

int main(int argc, char** argv) { return corbel::cli::main_entry(argc, argv); }
