"""libtavrin shows the SDK and nothing else: its exported symbols, read with
nm, equal the reviewed list beside this file. A change to the binary
interface then shows in the list, and is a decision: regenerate it with
    python3 tests/abi/test_exported_symbols.py --write build/libtavrin.so
and review the difference (and raise the plugin interface version where
plugins built before would break)."""
import os
import subprocess
import sys
import unittest

LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "exported-symbols.txt")


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", library],
                         capture_output=True, text=True, check=True).stdout
    # "<address> <kind> <name>": the name alone, as the kind of a symbol
    # (weak or strong) follows the compiler's choices, not the interface.
    names = {line.split(" ", 2)[2] for line in out.splitlines() if line.count(" ") >= 2}
    return sorted(names)


class ExportedSymbolsTest(unittest.TestCase):

    def test_the_library_exports_exactly_the_reviewed_sdk(self):
        library = os.environ["TAVRIN_LIBRARY"]
        with open(LIST) as f:
            reviewed = [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]
        actual = exported(library)
        self.assertEqual(sorted(set(actual) - set(reviewed)), [], "exported, and not in the reviewed list")
        self.assertEqual(sorted(set(reviewed) - set(actual)), [], "in the reviewed list, and no longer exported")
        # Only the project's namespace: the standard library's instances,
        # the ORB's stubs and the internals stay inside.
        self.assertEqual([name for name in actual if "tavrin::" not in name], [])

    def test_the_library_holds_no_sample(self):
        # The samples are a module of the tavrin program, not of the library
        # a plugin links: their names are not taken in a plugin's process.
        out = subprocess.run(["nm", "-C", os.environ["TAVRIN_LIBRARY"]],
                             capture_output=True, text=True, check=True).stdout
        self.assertNotIn("tavrin::samples::", out)
        self.assertNotIn("HelloWorld", out)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--write":
        with open(LIST, "w") as f:
            f.write("# What libtavrin exports (nm -D -C), reviewed; see test_exported_symbols.py.\n")
            f.writelines(name + "\n" for name in exported(sys.argv[2]))
    else:
        unittest.main()
