#pragma once
// The fakes' servers listen through a library whose listen backlog is small (5), so a burst of
// new connections overflows it and the kernel delays the surplus by a second.

namespace corbel::test {

// Listens again, with a backlog of 1024, on this process's IPv4 listening socket bound to `port`
// (found by its port); nothing happens when there is none.
void widen_listen_backlog(int port);

}  // namespace corbel::test
