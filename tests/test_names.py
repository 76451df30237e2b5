"""The names the test command prints stay readable: no unit case is named by
a dump of its parameter's bytes, and no line of the CTest listing or of
gtest's listing runs wider than a terminal can show.

Usage: test_names.py UNIT_TESTS_PROGRAM CTEST_PROGRAM BUILD_DIRECTORY
"""
import re
import subprocess
import sys
import unittest

# Wide enough for the longest name a case has; far below a byte dump.
MAX_WIDTH = 140
BYTE_DUMP = re.compile(r"\d+-byte object|<[0-9A-F]{2}-[0-9A-F]{2}")


class TestNames(unittest.TestCase):
    unit_tests = ctest = build_dir = None

    def check_lines(self, lines):
        for line in lines:
            self.assertIsNone(BYTE_DUMP.search(line), line)
            self.assertLessEqual(len(line), MAX_WIDTH, line)

    def test_gtest_names_its_cases(self):
        listing = subprocess.run([self.unit_tests, "--gtest_list_tests"], capture_output=True, text=True,
                                 check=True, timeout=60).stdout.splitlines()
        self.assertGreater(len(listing), 100)
        self.check_lines(listing)

    def test_ctest_lists_unit_cases_by_their_gtest_names(self):
        listing = subprocess.run([self.ctest, "-N", "--test-dir", self.build_dir], capture_output=True,
                                 text=True, check=True, timeout=60).stdout.splitlines()
        names = [line.split(": ", 1)[1] for line in listing if re.match(r"\s*Test\s+#\d+: ", line)]
        unit = [name for name in names if name.startswith("unit.")]
        self.assertGreater(len(unit), 100)
        for name in unit:
            self.assertNotIn("GetParam", name)
        self.check_lines(listing)


if __name__ == "__main__":
    TestNames.unit_tests, TestNames.ctest, TestNames.build_dir = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
