"""Every C++ file of the tree is laid out as .clang-format says: run
clang-format -i on a file that this test names."""
import os
import shutil
import subprocess
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
FOLDERS = ("src", "include", "tests", "bench", "examples", "packaging")


def sources():
    for folder in FOLDERS:
        for directory, subfolders, files in os.walk(os.path.join(ROOT, folder)):
            # The fuzzers' inputs are data, not code.
            subfolders[:] = [name for name in subfolders if name != "corpus"]
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    yield os.path.normpath(os.path.join(directory, name))


class FormatTest(unittest.TestCase):

    def test_every_source_is_formatted(self):
        clang_format = shutil.which("clang-format")
        if clang_format is None:
            self.skipTest("clang-format is not installed (scripts/install-deps.sh installs it)")
        files = list(sources())
        self.assertGreater(len(files), 100)
        result = subprocess.run([clang_format, "--dry-run", "--Werror", "--style=file"] + files,
                                cwd=ROOT, capture_output=True, text=True)
        unformatted = sorted({line.split(":")[0] for line in result.stderr.splitlines()
                              if ": error:" in line})
        self.assertEqual(result.returncode, 0, "not formatted:\n" + "\n".join(unformatted))


if __name__ == "__main__":
    unittest.main()
