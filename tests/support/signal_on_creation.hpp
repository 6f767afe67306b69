#pragma once
// A writer run in a child process that the kernel signals the moment an entry appears in a
// directory: the signal comes as the creating call returns, before any later step of the writer,
// which shows whether a temporary file is tracked before it exists.
//
//   const int status = signalled_on_creation(dir, SIGTERM, [&] { write_into(dir); });
//   EXPECT_TRUE(WIFSIGNALED(status));

#include <filesystem>
#include <functional>

namespace corbel::test {

// Runs `write` in a forked child with the fatal-signal handler of temporary_files installed,
// `signal` sent to it when an entry is created in `dir`. Returns the child's wait status; a
// child that `write` returns in ends with status 5.
int signalled_on_creation(const std::filesystem::path& dir, int signal,
                          const std::function<void()>& write);

}  // namespace corbel::test
