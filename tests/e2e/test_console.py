"""The operator console and the start-up of a platform: which properties file
is used, the start-up lines, the line filter, the 254-character line limit,
the commands and how the console ends."""
import os
import re
import time
import unittest

import harness
from harness import PROMPT, PROMPT_LINE, PlatformTestCase, properties

# A role actor that prints every message it does not handle, with its sender.
ECHO = "HelloWorldSenderType1Role"
ECHO_LINE = harness.unhandled_pattern()


def in_order(test, text, items):
    """Each item occurs in text after the previous one."""
    positions = [text.find(item) for item in items]
    test.assertNotIn(-1, positions, text)
    test.assertEqual(positions, sorted(positions), text)


class ConsoleTest(PlatformTestCase):
    def test_startup_lines_in_order_for_a_file(self):
        platform = self.start_platform("p1", COORDINATOR_REPRESENTATIVE="CRFDM", ACTORS="PongActor")
        text = platform.out.text()
        order = ["Using platform name: p1", "Creating startup actors...",
                 "Creating the coordinator representative...", "ORB initialized.", "POA activated.",
                 "Name Service found.", "Naming context created.", "uan:CRFDM:p1:1 bound in Naming Service.",
                 "Creating actor PongActor...", "uan:PongActor:p1:1 bound in Naming Service.",
                 PROMPT]
        in_order(self, text, order)

    def test_exit_with_blanks_does_not_end_and_end_of_input_ends_with_zero(self):
        platform = self.start_platform("p1")
        platform.run(" exit")
        platform.run("exit ")
        self.assertIsNone(platform.process.poll())
        platform.close_input()
        self.assertEqual(platform.wait_exit(), 0)

    def test_defaults_apply_when_the_file_holds_only_the_naming_service(self):
        platform = self.start_raw("defaults", properties(NAMING_SERVICE=self.naming.reference))
        platform.ready()
        in_order(self, platform.out.text(), [
            "Using platform name: localhost", "Creating startup actors...",
            "Creating the coordinator representative...", PROMPT_LINE])
        # No coordinator representative is configured: said once, and no empty type is created.
        platform.err.wait_for(platform.path + ": warning: no COORDINATOR_REPRESENTATIVE is set")
        platform.fence()
        self.assertNotIn(harness.unknown_type_line(""), platform.err.text())
        for absent in ("Creating the coordinator...", "Creating role", "Creating actor", "bound in"):
            self.assertNotIn(absent, platform.out.text())
        mark = platform.run("show")
        self.assertEqual(platform.out.text()[mark:], harness.show_text([]) + PROMPT_LINE)

    def test_a_missing_file_is_named_and_ends_the_platform_before_it_starts(self):
        for label, args, name in (("nonexistent path", [os.path.join(self.workdir, "none.properties")],
                                   os.path.join(self.workdir, "none.properties")),
                                  ("no argument, no properties.txt", [], "properties.txt")):
            with self.subTest(label):
                started = time.monotonic()
                platform = self.start_raw("missing", args=args)
                self.assertEqual(platform.wait_exit(timeout=10), 66)
                self.assertLess(time.monotonic() - started, 5)
                platform.err.wait_for(harness.CANNOT_START + "the properties file \"%s\" cannot be read: "
                                      "No such file or directory\n" % name)
                platform.out.wait_closed()
                self.assertEqual(platform.out.text(), "")

    def test_no_argument_uses_properties_txt_of_the_working_directory(self):
        with open(os.path.join(self.workdir, "properties.txt"), "w") as f:
            f.write(properties(PLATFORM_NAME="fromcwd", NAMING_SERVICE=self.naming.reference,
                               COORDINATOR_REPRESENTATIVE="CRFDM"))
        platform = self.start_raw("cwd", args=[])
        platform.ready()
        in_order(self, platform.out.text(), ["Using platform name: fromcwd",
                                             "uan:CRFDM:fromcwd:1 bound in Naming Service.", PROMPT_LINE])

    def test_a_second_argument_is_a_usage_error(self):
        first = os.path.join(self.workdir, "first.properties")
        second = os.path.join(self.workdir, "second.properties")
        for path, name in ((first, "first"), (second, "second")):
            with open(path, "w") as f:
                f.write(properties(PLATFORM_NAME=name, NAMING_SERVICE=self.naming.reference))
        # Whether or not the first file is there, nothing starts.
        for label, args in (("both there", [first, second]),
                            ("first missing", [os.path.join(self.workdir, "none"), second])):
            with self.subTest(label):
                platform = self.start_raw("two", args=args)
                self.assertEqual(platform.wait_exit(timeout=10), 64)
                platform.err.wait_for("tavrin: one properties file at most: \"%s\" is one too many\n" % second)
                platform.out.wait_closed()
                self.assertEqual(platform.out.text(), "")

    def test_end_of_input_and_exit(self):
        cases = [
            ("last line without a line feed runs first", b"show", True),
            ("exit without a line feed", b"exit", False),
            ("exit ends at once; later lines are not read", b"exit\nshow\n", False),
            ("exit cut by the filter is exit", b"exit.now\nshow\n", False),
        ]
        for label, data, shows in cases:
            with self.subTest(label):
                platform = self.start_platform("eof")
                mark = platform.out.size()
                platform.write(data)
                platform.close_input()
                self.assertEqual(platform.wait_exit(), 0)
                if shows:
                    platform.out.wait_for("Found actors: 0\n", start=mark)
                else:
                    # Fails at once when the stream has closed without it.
                    with self.assertRaises(AssertionError):
                        platform.out.wait_for("Found actors", start=mark, timeout=5)


class SharedConsoleTest(harness.SharedPlatformsTestCase):
    """One platform for console lines that leave it serving."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.platform = cls.start("console", properties(
            PLATFORM_NAME="console", NAMING_SERVICE=cls.naming.reference,
            COORDINATOR_REPRESENTATIVE="CRFDM", ROLES=ECHO,
            ACTORS=["PongActor", "HelloWorldPrinter", "PongActor", "ConcurrentPong"]))
        # Everything start-up wrote on stderr is in before the first case.
        cls.platform.fence()
        cls.listing = harness.show_text([
            "uan:CRFDM:console:1", ECHO, "uan:PongActor:console:1", "uan:HelloWorldPrinter:console:1",
            "uan:PongActor:console:2", "uan:ConcurrentPong:console:1"]) + PROMPT_LINE

    def output_of(self, line):
        """Writes line, then "show" and the creation of an unknown type as
        fences on both streams; returns what the line itself wrote to stdout
        and to stderr."""
        platform = self.platform
        mark, err_mark = platform.out.size(), platform.err.size()
        platform.write(line + "\nshow\ncreate " + harness.FENCE_TYPE + "\n")
        err_end = platform.err.wait_for(harness.FENCE_LINE, start=err_mark)
        fence = re.escape(self.listing) + harness.ADDRESSES + harness.ADDRESS + re.escape(PROMPT_LINE)
        end = platform.out.wait_for(re.compile(fence), start=mark)
        self.assertIsNone(platform.process.poll(), "the console ended")
        out = platform.out.text()[mark:end]
        err = platform.err.text()[err_mark:err_end]
        return out[:re.search(fence + "$", out).start()], err[:-len(harness.FENCE_LINE)]

    def assert_does_nothing(self, line):
        out, err = self.output_of(line)
        self.assertEqual(out, PROMPT_LINE)
        self.assertEqual(err, "")

    def test_show_lists_actors_in_creation_order(self):
        mark = self.platform.run("show")
        self.assertEqual(self.platform.out.text()[mark:], self.listing)

    def test_lines_without_a_command_are_ignored(self):
        for line in ["", "   ", "\t", "-show", "-exit", "--", "#exit", "/exit", "list",
                     "create", "create  ", "send", "send " + ECHO, "exit exit"]:
            with self.subTest(line=line):
                self.assert_does_nothing(line)

    def test_commands_are_case_sensitive(self):
        for line in ["EXIT", "Exit", "SHOW", "Show", "CREATE PongActor", "Create PongActor",
                     "SEND %s hi" % ECHO, "Send %s hi" % ECHO]:
            with self.subTest(line=line):
                self.assert_does_nothing(line)

    def test_the_filter_cuts_a_command_at_the_first_rejected_character(self):
        out, err = self.output_of("show-all")
        self.assertEqual(out, self.listing)
        self.assertEqual(err, "")

    def test_over_long_lines_are_not_split_into_two_commands(self):
        cases = [
            ("show, blanks past the limit, exit", "show" + " " * 300 + "exit", 1),
            ("254 blanks, then exit", " " * 254 + "exit", 0),
            ("exit split across the limit", " " * 252 + "exit", 0),
            ("show, blanks past the limit, show", "show" + " " * 296 + "show", 1),
            ("create past the limit", " " * 260 + "create PongActor", 0),
        ]
        for label, line, listings in cases:
            with self.subTest(label):
                out, err = self.output_of(line)
                self.assertEqual(out, self.listing if listings else PROMPT_LINE)
                self.assertEqual(err, "")

    def test_send_delivers_the_filtered_first_message_word(self):
        prefix = "send %s " % ECHO
        cases = [
            ("Hello-World", "Hello"),
            ("Hello-World and more", "Hello"),
            ("first second third", "first"),
            ("a.b c", "a"),
            ("x|y:z/w", "x|y:z/w"),
            # Only the first 254 characters of a line are kept.
            ("m" * 300, "m" * (254 - len(prefix))),
        ]
        for message, delivered in cases:
            with self.subTest(message=message[:20]):
                mark = self.platform.run(prefix + message)
                received = ECHO_LINE.findall(self.platform.out.text()[mark:])
                self.assertEqual(received, [delivered])


if __name__ == "__main__":
    unittest.main()
