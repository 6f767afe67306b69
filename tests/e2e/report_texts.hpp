#pragma once
// The console texts of `diff`, `plan` and `apply` that the end-to-end tests compare output with.

#include <string>

namespace corbel::test {

// A section of the diff report that holds no change.
inline std::string no_changes_section(const std::string& title) {
  return "\n" + title + "\n──────────────────\nNo changes found\n";
}

// The whole diff report when the project files match the platforms.
inline const std::string kNoDrift = no_changes_section("USERS") + no_changes_section("GROUPS") +
                                    no_changes_section("POLICIES") +
                                    no_changes_section("DEFAULT POLICIES");

// The notices of `diff` and `plan` without -f.
inline const std::string kDiffHint =
    "Generating diff based off existing data. Run `corbel diff -f` to fetch before generating the "
    "diff.\n";
inline const std::string kPlanHint =
    "Generating plan based off existing data. Run `corbel plan -f` to fetch before generating the "
    "plan.\n";

// The line after the closing diff of an apply that changed Snowflake privileges.
inline const std::string kPrivilegeLagLine =
    "Snowflake's account usage views can take up to two hours to show privilege changes; a diff "
    "may show them as pending until then\n";

}  // namespace corbel::test
