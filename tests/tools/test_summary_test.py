#!/usr/bin/env python3
"""scripts/test-summary over the logs of a run: CTest's closing lines, run-fuzz's tally, stages
that failed without a count and stages that did not run.

    test_summary_test.py <scripts/test-summary>
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv[1]

CTEST_LOG = """\
98% tests passed, 1 tests failed out of 6

The following tests did not run:
\t  3 - Samples.ReadsTheSite (Skipped)
\t  4 - Samples.ReadsTheAccount (Skipped)

The following tests FAILED:
\t  5 - Core.Fails (Failed)
"""
FUZZ_LOG = "fuzz: graph_file: ok\nfuzz: 13 passed, 1 failed\n"


def summary(stages, logs):
    with tempfile.TemporaryDirectory() as tmp:
        lines = []
        for stage in stages:
            if len(stage) == 5:
                path = pathlib.Path(tmp, stage[4])
                path.write_text(logs[stage[4]])
                stage = stage[:4] + (str(path),)
            lines.append("\t".join(stage))
        table = pathlib.Path(tmp, "stages.tsv")
        table.write_text("\n".join(lines) + "\n")
        return subprocess.run([SCRIPT, table], capture_output=True, text=True,
                              check=True).stdout.splitlines()


def cells(line):
    return line.split()


class TestSummary(unittest.TestCase):
    def test_every_stage_is_a_row_and_the_totals_close(self):
        out = summary([("dependencies", "0", "3", "", "none.log"),
                       ("build", "0", "120", "", "none.log"),
                       ("test suite", "1", "1500", "ctest", "ctest.log"),
                       ("include check", "1", "20", "", "none.log"),
                       ("fuzzing", "1", "90", "fuzz", "fuzz.log")],
                      {"none.log": "", "ctest.log": CTEST_LOG, "fuzz.log": FUZZ_LOG})
        self.assertEqual(out[0], "Summary of the stages:")
        self.assertEqual(cells(out[1]), ["stage", "time", "tests", "passed", "failed", "skipped"])
        self.assertEqual(cells(out[2]), ["dependencies", "3", "s", "ok"])
        self.assertEqual(cells(out[4]), ["test", "suite", "1500", "s", "6", "3", "1", "2",
                                         "failed", "(exit", "1)"])
        # A failed stage with no count of its own is one failed test.
        self.assertEqual(cells(out[5]), ["include", "check", "20", "s", "1", "0", "1", "0",
                                         "failed", "(exit", "1)"])
        self.assertEqual(cells(out[6]), ["fuzzing", "90", "s", "14", "13", "1", "0", "failed",
                                         "(exit", "1)"])
        self.assertEqual(cells(out[7]), ["total", "1733", "s", "21", "16", "3", "2"])
        self.assertEqual(out[-1], "16 passed, 3 failed, 2 skipped")
        self.assertEqual(len(out), 9)

    def test_the_stages_after_a_failed_build_did_not_run(self):
        out = summary([("build", "1", "12", "", "none.log"), ("test suite", "-", "0")],
                      {"none.log": ""})
        self.assertEqual(cells(out[3]), ["test", "suite", "not", "run"])
        self.assertEqual(out[-1], "0 passed, 1 failed, 0 skipped")

    def test_a_passing_run_closes_with_no_failure(self):
        passing = "100% tests passed, 0 tests failed out of 4\n"
        out = summary([("test suite", "0", "60", "ctest", "ctest.log")], {"ctest.log": passing})
        self.assertEqual(out[-1], "4 passed, 0 failed, 0 skipped")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
