"""docs/writing-actors.md shows the example plugin's real code: every code block
marked with the file it comes from stands, letter for letter, in that file,
no C++ block goes unmarked, and every repository path the guide names exists."""
import os
import re
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
GUIDE = os.path.join(ROOT, "docs", "writing-actors.md")
MARKER = re.compile(r"^\s*<!-- from (\S+) -->\s*$")
FENCE = re.compile(r"^(\s*)```(\w*)\s*$")
# A path of the repository written in backticks: a top folder, then more.
PATH = re.compile(r"`((?:text|recruiter|runtime|coordination|samples|host|config|tests|docs|examples)/[^`\s]*)`")


def code_blocks(lines):
    """(source or None, language, text) of each fenced block; a block's lines
    lose the indentation of its opening fence."""
    blocks = []
    source = None
    index = 0
    while index < len(lines):
        marker = MARKER.match(lines[index])
        fence = FENCE.match(lines[index])
        if marker:
            source = marker.group(1)
        elif fence:
            indent, language = fence.group(1), fence.group(2)
            body = []
            index += 1
            while not FENCE.match(lines[index]):
                line = lines[index]
                body.append(line[len(indent):] if line.startswith(indent) else line.lstrip())
                index += 1
            blocks.append((source, language, "".join(line + "\n" for line in body)))
            source = None
        elif lines[index].strip():
            source = None
        index += 1
    return blocks


class WritingActorsGuideTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        with open(GUIDE) as f:
            cls.text = f.read()
        cls.blocks = code_blocks(cls.text.splitlines())

    def test_marked_blocks_stand_in_their_files(self):
        marked = [block for block in self.blocks if block[0]]
        self.assertGreater(len(marked), 10)
        for source, _, text in marked:
            with self.subTest(source=source, start=text.splitlines()[0]):
                with open(os.path.join(ROOT, source)) as f:
                    self.assertIn(text, f.read())

    def test_every_cpp_block_names_its_file(self):
        for source, language, text in self.blocks:
            if language == "cpp":
                self.assertIsNotNone(source, text)

    def test_named_paths_exist(self):
        paths = set(PATH.findall(self.text))
        self.assertIn("examples/meter/MeterPlugin.cpp", paths)
        for path in sorted(paths):
            with self.subTest(path):
                self.assertTrue(os.path.exists(os.path.join(ROOT, path)), path)


if __name__ == "__main__":
    unittest.main()
