"""docs/protocol.md states only tested rules: every bullet and every table
row under a heading carries a "<!-- test: ... -->" note, every test it names
exists, every test of the protocol's own end-to-end module is named by some
rule, and the interface block stands, letter for letter, in its IDL file."""
import ast
import glob
import os
import re
import unittest

from test_writing_actors import code_blocks

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DOCUMENT = os.path.join(ROOT, "docs", "protocol.md")
TESTS = os.path.join(ROOT, "tests")
NOTE = re.compile(r"<!-- test: ([^>]*?) -->")
# The end-to-end module whose every test exercises a rule of the document.
OWN_MODULE = "test_protocol"


def rules(lines):
    """(first line, text) of each rule: a bullet with its continuation lines,
    or a table row that is not a header or a separator. Bullets and tables
    before the first heading of a section (the introduction) count too."""
    found = []
    index = 0
    in_fence = False
    while index < len(lines):
        line = lines[index]
        if line.lstrip().startswith("```"):
            in_fence = not in_fence
        elif not in_fence and line.startswith("- "):
            text = [line]
            while index + 1 < len(lines) and lines[index + 1].startswith("  ") and lines[index + 1].strip():
                index += 1
                text.append(lines[index])
            found.append((text[0], " ".join(text)))
        elif not in_fence and line.startswith("|"):
            header = index == 0 or not lines[index - 1].startswith("|")
            separator = re.match(r"^\|[-| :]+\|$", line.strip())
            if not header and not separator:
                found.append((line, line))
        index += 1
    return found


def python_tests(suite):
    """The "suite.module.Class.test" names of a Python test suite."""
    names = set()
    for path in glob.glob(os.path.join(TESTS, suite, "test_*.py")):
        module = os.path.splitext(os.path.basename(path))[0]
        with open(path) as f:
            tree = ast.parse(f.read())
        for node in tree.body:
            if isinstance(node, ast.ClassDef):
                for item in node.body:
                    if isinstance(item, ast.FunctionDef) and item.name.startswith("test_"):
                        names.add("%s.%s.%s.%s" % (suite, module, node.name, item.name))
    return names


def unit_tests():
    """The "unit.Suite.Test" names of the unit tests."""
    names = set()
    for path in glob.glob(os.path.join(TESTS, "unit", "**", "*.cpp"), recursive=True):
        with open(path) as f:
            for suite, test in re.findall(r"^TEST(?:_F|_P)?\(\s*(\w+)\s*,\s*(\w+)\s*\)", f.read(), re.M):
                names.add("unit.%s.%s" % (suite, test))
    return names


class ProtocolDocumentTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        with open(DOCUMENT) as f:
            cls.text = f.read()
        cls.rules = rules(cls.text.splitlines())
        cls.known = python_tests("e2e") | python_tests("docs") | unit_tests()

    def named(self):
        return [name.strip() for _, text in self.rules for note in NOTE.findall(text)
                for name in note.split(",")]

    def test_every_rule_names_a_test(self):
        self.assertGreater(len(self.rules), 30)
        for first_line, text in self.rules:
            with self.subTest(rule=first_line):
                self.assertRegex(text, NOTE)

    def test_every_named_test_exists(self):
        for name in self.named():
            with self.subTest(test=name):
                self.assertIn(name, self.known)

    def test_every_test_of_the_protocol_module_exercises_a_rule(self):
        named = set(self.named())
        own = sorted(name for name in self.known if name.startswith("e2e.%s." % OWN_MODULE))
        self.assertTrue(own)
        for name in own:
            with self.subTest(test=name):
                self.assertIn(name, named)

    def test_the_interfaces_stand_in_their_file(self):
        marked = [block for block in code_blocks(self.text.splitlines()) if block[0]]
        self.assertEqual([source for source, _, _ in marked], ["src/transport/idl/Messenger.idl"])
        for source, _, text in marked:
            with open(os.path.join(ROOT, source)) as f:
                self.assertEqual(text, f.read())

    def test_the_document_reads_as_the_projects_own(self):
        self.assertNotRegex(self.text, re.compile(r"\bspec(ification)?\b|\bPart \d", re.I))


if __name__ == "__main__":
    unittest.main()
