#pragma once
// File permissions do not bind root, and CI runs the tests as root. A test of what happens when a
// file or directory cannot be read or written starts with
//
//   if (test::ran_as_unprivileged_user()) return;
//
// Under root this runs the same test again in a child process of this test executable as the
// unprivileged user 65534 (through setpriv) and reports the child's result as this test's; the
// caller then returns. Anywhere else (the child included) it returns false and the test runs here.
// Without setpriv it returns false too, so under root the test's own skip still applies.

namespace corbel::test {

bool ran_as_unprivileged_user();

}  // namespace corbel::test
