"""The keys the platform reads, as --check-config lists the settings in
effect, are exactly the keys of the README's table and of the manual page's
key section, in the same order; the page, built from the reader's table of
keys, gives each its help, its value and its default, and renders cleanly."""
import os
import re
import subprocess
import tempfile
import unittest

import harness

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
MANUAL = os.environ.get("TAVRIN_MANUAL", os.path.join(os.path.dirname(os.path.abspath(harness.TAVRIN)),
                                                      "packaging", "debian", "tavrin.1"))
SETTING = re.compile(r"^(?:# )?([A-Z][A-Z_]+)(?: |$)")
# A key's paragraph: its name, its help, what its value is, its default.
MANUAL_KEY = re.compile(r"^\.TP\n\.B ([A-Z][A-Z_]+)\n([^.\n][^\n]*)\nValue: ([^\n]+)\.\nDefault: ([^\n]+)\.$",
                        re.M)
README_KEY = re.compile(r"^\| `([A-Z][A-Z_]+)` \| ", re.M)


def settings_keys():
    with tempfile.NamedTemporaryFile("w", suffix=".properties") as f:
        f.write("PLATFORM_NAME keys\nNAMING_SERVICE NameService=corbaloc::127.0.0.1:1/NameService\n")
        f.flush()
        result = subprocess.run([harness.TAVRIN, "--check-config", f.name], capture_output=True, text=True,
                                timeout=30)
    keys = []
    for line in result.stdout.splitlines():
        match = SETTING.match(line)
        # "# NAMING_SERVICE from ..." says where a setting came from; it is no key of its own.
        if match and match.group(1) not in keys:
            keys.append(match.group(1))
    return keys, result.stdout


def readme_keys():
    with open(os.path.join(ROOT, "README.md")) as readme:
        text = readme.read()
    section = text[text.index("### Properties file"):]
    section = section[:section.index("\n#", 1)]
    return README_KEY.findall(section)


class KeysDocumentedTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.keys, cls.listing = settings_keys()
        with open(MANUAL) as page:
            cls.manual = page.read()

    def test_the_settings_list_every_key(self):
        self.assertGreater(len(self.keys), 25, self.listing)
        self.assertEqual(self.keys[:3], ["MODE", "PLATFORM_NAME", "NAMING_SERVICE"], self.listing)

    def test_the_readme_table_names_exactly_the_keys_in_their_order(self):
        self.assertEqual(readme_keys(), self.keys)

    def test_the_manual_page_gives_every_key_its_help_value_and_default(self):
        entries = MANUAL_KEY.findall(self.manual)
        self.assertEqual([name for name, _, _, _ in entries], self.keys)
        by_name = {name: (help_text, value, default) for name, help_text, value, default in entries}
        # The defaults as the reader starts from them, and what a number is.
        self.assertEqual(by_name["MODE"][2], "FDM")
        self.assertEqual(by_name["NAMING_CONTEXT"][2], "example")
        self.assertEqual(by_name["CALL_TIMEOUT_MS"][1:], ("a whole number of milliseconds (0 waits for ever)", "5000"))
        self.assertEqual(by_name["MAX_MESSAGE_BYTES"][1:], ("a whole number of bytes (at least 8192)", "2097152"))
        self.assertEqual(by_name["LOCK_LEASE_MS"][2], r"twice CALL_TIMEOUT_MS, or 10000 when that is 0")
        self.assertEqual(by_name["CHECK_UNREACHABLE"][1:], ("deliver or refuse", "deliver"))
        self.assertEqual(by_name["STATE_DIRECTORY"][2], "none")
        for name, (help_text, _, _) in by_name.items():
            self.assertTrue(help_text.endswith("."), name)

    def test_the_manual_page_is_configured_and_renders_without_warnings(self):
        self.assertEqual(re.findall(r"@[A-Z_]+@", self.manual), [], "placeholders left in the page")
        self.assertRegex(self.manual.splitlines()[0], r'^\.TH TAVRIN 1 "" "tavrin \d+\.\d+\.\d+"')
        result = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8", MANUAL], capture_output=True, text=True,
                                timeout=30)
        self.assertEqual((result.returncode, result.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
