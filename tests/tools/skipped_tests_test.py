#!/usr/bin/env python3
"""scripts/skipped-tests over the output of a real CTest run: a small project whose tests pass,
skip the way GoogleTest does (gtest_discover_tests gives its tests this skip expression) and fail.

    skipped_tests_test.py <scripts/skipped-tests> <cmake> <ctest>
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT, CMAKE, CTEST = sys.argv[1:4]

PROJECT = r"""
cmake_minimum_required(VERSION 3.20)
project(skips NONE)
enable_testing()
add_test(NAME Samples.ReadsTheSite COMMAND sh -c "echo '[  SKIPPED ] no platform samples'")
add_test(NAME Samples.ReadsTheAccount COMMAND sh -c "echo '[  SKIPPED ] no platform samples'")
set_tests_properties(Samples.ReadsTheSite Samples.ReadsTheAccount PROPERTIES
                     SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME Core.Passes COMMAND true)
"""


def ctest_output(project_text):
    with tempfile.TemporaryDirectory() as tmp:
        source = pathlib.Path(tmp, "src")
        source.mkdir()
        (source / "CMakeLists.txt").write_text(project_text)
        build = pathlib.Path(tmp, "build")
        subprocess.run([CMAKE, "-S", source, "-B", build], check=True, capture_output=True)
        run = subprocess.run([CTEST, "--test-dir", build], capture_output=True, text=True)
        return run.stdout


def summary(text):
    return subprocess.run([SCRIPT], input=text, capture_output=True, text=True,
                          check=True).stdout.splitlines()


class SkippedTests(unittest.TestCase):
    def test_the_closing_lines_count_and_name_the_skipped_tests(self):
        output = ctest_output(PROJECT)
        self.assertIn("100% tests passed, 0 tests failed out of 3", output)
        lines = summary(output)
        self.assertEqual(lines[0], "Tests skipped: 2 of 3 (counted as passed by CTest's summary):")
        self.assertEqual(sorted(lines[1:3]), ["  Samples.ReadsTheAccount (Skipped)",
                                              "  Samples.ReadsTheSite (Skipped)"])
        self.assertEqual(len(lines), 4)

    def test_a_run_without_skips_says_none(self):
        output = ctest_output(PROJECT.split("add_test(NAME Samples")[0] +
                              "add_test(NAME Core.Passes COMMAND true)\n")
        self.assertEqual(summary(output), ["Tests skipped: none of 1."])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
