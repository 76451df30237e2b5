"""Every key the platform reads, as --check-config lists the settings in
effect, is named in the manual page and in the README's table of keys."""
import os
import re
import subprocess
import tempfile
import unittest

import harness

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SETTING = re.compile(r"^(?:# )?([A-Z][A-Z_]+)(?: |$)")


class KeysDocumentedTest(unittest.TestCase):

    def test_every_key_is_in_the_manual_page_and_the_readme(self):
        with tempfile.NamedTemporaryFile("w", suffix=".properties") as f:
            f.write("PLATFORM_NAME keys\nNAMING_SERVICE NameService=corbaloc::127.0.0.1:1/NameService\n")
            f.flush()
            result = subprocess.run([harness.TAVRIN, "--check-config", f.name], capture_output=True, text=True,
                                    timeout=30)
        keys = [m.group(1) for m in map(SETTING.match, result.stdout.splitlines()) if m]
        self.assertGreater(len(keys), 25, result.stdout)
        with open(os.path.join(ROOT, "packaging", "man", "tavrin.1")) as man, \
                open(os.path.join(ROOT, "README.md")) as readme:
            manual, table = man.read(), readme.read()
        missing = [key for key in keys if not re.search(r"\.BR? %s\b" % key, manual)]
        self.assertEqual(missing, [], "keys the manual page does not name")
        missing = [key for key in keys if "| `%s` |" % key not in table]
        self.assertEqual(missing, [], "keys the README's table does not name")


if __name__ == "__main__":
    unittest.main()
