"""Bad input end to end: console lines of every byte value and any length,
properties files that are missing, empty, garbage or name no usable Naming
Service, and coordination events and messages with missing, extra or empty
fields, full of "|" or a mebibyte long, from the console and from another
process. Each time the outcome is clear (a message on standard error, or a
start that fails at once with a non-zero status) and nothing is lost: the
platform keeps serving, "show" lists the same actors and the Hello World
greeting still crosses the platforms."""
import os
import random
import re
import time
import unittest

import harness
from harness import PRINTER, PROMPT_LINE, SENDER, PlatformTestCase, run_send_tool, show_text

LINE_LIMIT = 254
MIB = 1 << 20

# What the console keeps of a line: letters, digits, C white space, ":", "/"
# and "|", up to the first other character.
ACCEPTED = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 \t\n\v\f\r:/|")


def command_words(line):
    """The command words the console makes of one line (bytes, no line feed)."""
    kept = line[:LINE_LIMIT].split(b"\0", 1)[0]
    text = bytearray()
    for byte in kept:
        if byte not in ACCEPTED:
            break
        text.append(byte)
    return bytes(text).split()  # bytes.split splits at exactly the C white space


def listed_actors(text):
    """The UANs of the first "show" in text. Lines of other threads may come
    between its lines, and the facade's address without a line feed before
    any of them."""
    found = re.search(r"Found actors: (\d+)\n", text)
    if not found:
        raise AssertionError("no actor list in:\n" + text[-2000:])
    uans = re.findall(r"^%s  (\S+)$" % harness.ADDRESSES, text[found.end():], re.M)[:int(found.group(1))]
    if len(uans) != int(found.group(1)):
        raise AssertionError("actor list cut short:\n" + text[found.start():][:2000])
    return uans


class ConsoleBadInputTest(PlatformTestCase):
    UANS = ["Coordinator", "uan:CRFDM:p1:1", "PongRole", "uan:PongActor:p1:1", "uan:PongActor:p1:2"]

    def start_console(self):
        """A platform whose start writes nothing to standard error, so that
        every later byte there comes from the lines under test."""
        return self.start_platform("p1", CREATE_COORDINATOR="YES", COORDINATOR_REPRESENTATIVE="CRFDM",
                                   ROLES="PongRole", ACTORS="PongActor,PongActor")

    def feed(self, platform, data, lines):
        """Writes data holding lines console lines at once and waits until
        every one of them has had its prompt; returns the stdout offset."""
        mark = platform.out.size()
        prompts = platform.prompt_count()
        platform.write(data)
        platform.wait_prompt(count=prompts + lines)
        self.assertEqual(platform.prompt_count(), prompts + lines)
        return mark

    def assert_serving(self, platform, uans=UANS):
        mark = platform.run("show")
        self.assertEqual(platform.out.text()[mark:], show_text(uans) + PROMPT_LINE)
        self.assertIsNone(platform.process.poll())

    def test_every_byte_value_in_a_line(self):
        platform = self.start_console()
        lines = []
        for value in range(256):
            if value == ord("\n"):
                continue
            byte = bytes([value])
            lines += [byte + b"show", b"show" + byte, b"sh" + byte + b"ow", byte * 300,
                      b"show " + byte * 3 + b" more", b"create " + byte + b"PongActor"]
        creates = [command_words(line)[1:2] for line in lines if command_words(line)[:1] == [b"create"]]
        shows = sum(1 for line in lines if command_words(line)[:1] == [b"show"])
        self.assertGreater(shows, 20)
        err_mark = platform.err.size()
        mark = self.feed(platform, b"".join(line + b"\n" for line in lines), len(lines))
        out = platform.out.text()[mark:]
        self.assertEqual(out.count("Found actors: "), shows)
        # "create" and a blank byte make the type PongActor; a null or cut
        # byte leaves no type; any other byte an unknown type, reported.
        created = creates.count([b"PongActor"])
        unknown = len(creates) - created - creates.count([])
        self.assertGreater(created, 3)
        self.assertEqual(out.count(" bound in Naming Service."), created)
        platform.err.wait_for("Unknown actor type ", start=err_mark, count=unknown)
        # Nothing more is reported: the fence's report comes next.
        end = platform.fence()
        errors = platform.err.text()[err_mark:end]
        self.assertEqual(errors.count("Unknown actor type "), unknown + 1)
        uans = self.UANS + ["uan:PongActor:p1:%d" % n for n in range(3, 3 + created)]
        self.assert_serving(platform, uans)

    def test_lines_longer_than_the_limit_keep_their_first_254_characters(self):
        platform = self.start_console()
        uans = list(self.UANS)

        def create_line(length):
            return "create" + " " * (length - len("createPongActor")) + "PongActor"

        # line length, type the console reads from it
        for length, kept in [(253, "PongActor"), (254, "PongActor"), (255, "PongActo"), (256, "PongAct"),
                             (300, "")]:
            with self.subTest(length=length):
                err_mark = platform.err.size()
                mark = platform.run(create_line(length))
                out = platform.out.text()[mark:]
                reported = ""
                if kept == "PongActor":
                    uans.append("uan:PongActor:p1:%d" % (len(uans) - len(self.UANS) + 3))
                    self.assertIn(uans[-1] + " bound in Naming Service.", out)
                else:
                    self.assertNotIn("bound in Naming Service", out)
                    if kept:
                        reported = harness.unknown_type_line(kept)
                end = platform.fence()
                self.assertEqual(platform.err.text()[err_mark:end], reported + harness.FENCE_LINE)
                self.assert_serving(platform, uans)

        with self.subTest(length=MIB):
            # The rest of a long line is dropped, not read as further lines.
            head = "show" + " " * 250
            line = (head + "create PongActor " * (MIB // 17))[:MIB]
            mark = self.feed(platform, line.encode() + b"\n", 1)
            self.assertEqual(platform.out.text()[mark:], show_text(uans) + PROMPT_LINE)
            self.assert_serving(platform, uans)

    def test_end_of_input_in_the_middle_of_a_line_runs_it_then_ends_with_zero(self):
        # partial last line, text it prints
        for data, expected in [(b"create PongActor", "uan:PongActor:p1:3 bound in Naming Service.\n"),
                               (b"show", show_text(self.UANS)),
                               (b"show\nsh", show_text(self.UANS)),
                               (b"\xff\x00garbage", None)]:
            with self.subTest(data=data):
                platform = self.start_console()
                mark = platform.out.size()
                platform.write(data)
                platform.close_input()
                self.assertEqual(platform.wait_ended(timeout=10), 0)
                out = platform.out.text()[mark:]
                if expected:
                    self.assertIn(expected, out)
                else:
                    self.assertEqual(out, PROMPT_LINE)

    def test_blank_and_wordless_lines_do_nothing(self):
        platform = self.start_console()
        err_mark = platform.err.size()
        lines = [b"", b" ", b"\t \t", b"   \r", b"\v\f", b" " * 254, b"-show", b"\0show", b".create PongActor",
                 b"create", b"create ", b"send", b"send uan:PongActor:p1:1", b"send  \t ", b"SHOW", b"Show"]
        mark = self.feed(platform, b"".join(line + b"\n" for line in lines), len(lines))
        self.assertEqual(platform.out.text()[mark:], PROMPT_LINE * len(lines))
        end = platform.fence()
        self.assertEqual(platform.err.text()[err_mark:end], harness.FENCE_LINE)
        self.assert_serving(platform)

    def test_five_thousand_lines_at_once_are_all_answered(self):
        platform = self.start_console()
        started = time.monotonic()
        mark = self.feed(platform, b"show\n" * 5000, 5000)
        out = platform.out.text()[mark:]
        self.assertEqual(out.count("Found actors: "), 5000)
        self.assertEqual(out.count(show_text(self.UANS)), 5000)
        # At least a thousand lines a second.
        self.assertLess(time.monotonic() - started, 5)
        self.assert_serving(platform)


class PropertiesBadInputTest(PlatformTestCase):
    def write_file(self, name, data):
        path = os.path.join(self.workdir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_without_a_usable_naming_service_the_platform_says_so_and_exits(self):
        garbage = bytes(random.Random(7).randrange(256) for _ in range(4096)).replace(b"NAMING", b"")
        closed = "NameService=corbaloc::127.0.0.1:%d/NameService" % harness.free_port()
        # name, file content (None: no file at all)
        cases = [
            ("missing file", None),
            ("empty file", b""),
            ("only blanks", b" \n\t\n\r\n"),
            ("binary garbage", garbage),
            ("key without value", b"PLATFORM_NAME p1\nNAMING_SERVICE"),
            ("empty reference", b"NAMING_SERVICE NameService="),
            ("no object key", b"NAMING_SERVICE NameService=corbaloc::nowhere"),
            ("not an assignment", b"NAMING_SERVICE garbage"),
            ("null bytes", b"NAMING_SERVICE \0\1\2\0"),
            ("closed port", ("NAMING_SERVICE %s\n" % closed).encode()),
            ("a KEY=value line", ("NAMING_SERVICE=%s\n" % self.naming.reference).encode()),
        ]
        for index, (name, content) in enumerate(cases):
            with self.subTest(name):
                path = os.path.join(self.workdir, "absent-%d" % index) if content is None \
                    else self.write_file("bad-%d.properties" % index, content)
                started = time.monotonic()
                platform = self.start_raw("bad-%d" % index, args=[path])
                status = platform.wait_exit(timeout=10)
                self.assertLess(time.monotonic() - started, 5)
                self.assertNotEqual(status, 0)
                platform.err.wait_for(harness.CANNOT_START, timeout=5)
                platform.out.wait_closed()
                self.assertNotIn(harness.PROMPT, platform.out.text())

    def test_garbage_keys_odd_lists_and_a_bad_value_around_a_valid_file_still_serve(self):
        rng = random.Random(11)
        non_blank = [b for b in range(256) if b not in b" \t\n\v\f\r"]
        garbage_pairs = b"".join(
            bytes(rng.choice(non_blank) for _ in range(rng.randrange(1, 24))) + b" " +
            bytes(rng.choice(non_blank) for _ in range(rng.randrange(1, 24))) + b"\n"
            for _ in range(200))
        content = (garbage_pairs +
                   ("NAMING_SERVICE %s\n" % self.naming.reference).encode() +
                   b"PLATFORM_NAME p1\nMODE FDM\nCREATE_COORDINATOR yes\n"
                   b"ACTORS ,PongActor,,PongActor,\nROLES ,,\nROLE_REPRESENTATIVES ,\n"
                   b"CALL_TIMEOUT_MS 12\0x\n" + garbage_pairs + b"ACTORS")
        path = self.write_file("garbage.properties", content)
        platform = self.start_raw("garbage", args=[path])
        platform.ready()
        out = platform.out.text()
        self.assertEqual(out.count("Creating actor PongActor..."), 2, out)
        self.assertNotIn("Creating role", out)
        self.assertNotIn("Creating the coordinator...", out)
        platform.err.wait_for("CALL_TIMEOUT_MS must be a whole number of milliseconds")
        mark = platform.run("create PongActor")
        self.assertIn("uan:PongActor:p1:3 bound in Naming Service.", platform.out.text()[mark:])
        mark = platform.run("show")
        self.assertIn(show_text(["uan:PongActor:p1:%d" % n for n in (1, 2, 3)]), platform.out.text()[mark:])
        self.assertIsNone(platform.process.poll())


CR_FIRST = harness.cr("first")
CR_SECOND = harness.cr("second")

# Every coordination keyword with missing, extra and empty fields. None
# registers or joins the name of a real actor, and each "lock" is followed by
# its "unlock".
BAD_EVENTS = [
    "", "|", "||||", ":::", "//|//",
    "role", "role|", "role|extra|fields",
    "join", "join|", "join||extra",
    "leave", "leave|", "leave||extra",
    "register", "register|", "register||extra",
    "lock", "unlock", "lock|", "unlock|", "lock|extra|x", "unlock|extra|y", "unlock",
    "update", "update|", "update||", "update|weather", "update|weather|good|extra", "update|qosLevel",
    "update|resource", "update|resource||extra", "update|||||",
    "check", "check|", "check|||||||", "check||x|parameters|||HelloWorldPrinterRole|extra",
    "ask", "ask|", "ask|constraintType", "ask|constraintType|||||||extra",
    "ask|constraintType|HelloWorldSenderType1Role|op|parameters|HelloWorldSenderType1Role|",
    "setQoSLevel", "setQoSLevel|", "setQoSLevel|high|low|",
    "setResource", "setResource|", "setResource||conflict",
    "setWeather", "setWeather|", "setWeather|good|bad", "setWeather|||",
]


class EventsBadInputTest(harness.SharedPlatformsTestCase):
    """The Hello World deployment on two platforms, shared by the tests: all
    the bad events land on the same platforms, and after each test the
    greeting still works."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.start_hello_world()
        cls.actors = {}
        for platform in cls.platforms:
            mark = platform.run("show")
            cls.actors[platform.name] = listed_actors(platform.out.text()[mark:])

    def assert_still_serving(self):
        """Both platforms list the actors they started with, and a greeting
        without resource conflict prints "Hello World!" twice."""
        for platform in self.platforms:
            self.assertIsNone(platform.process.poll(), platform.name)
            mark = platform.run("show")
            self.assertEqual(listed_actors(platform.out.text()[mark:]), self.actors[platform.name])
        self.first.run("send %s setResource|clear" % CR_FIRST)
        mark = harness.greet_twice(self.first, self.second)
        self.second.run("show")
        self.assertEqual(self.second.out.count("Hello World!", mark), 2)

    def wait_printed(self, platform, sender, start):
        """The message an actor printed with the base actor's line for
        messages it does not handle."""
        line = harness.unhandled_pattern(sender)
        end = platform.out.wait_for(line, start=start)
        return line.search(platform.out.text()[start:end]).group(1)

    def test_console_events_with_missing_extra_and_empty_fields(self):
        on_first = ["HelloWorldSenderType1Role", "HelloWorldSenderType2Role", "HelloWorldSenderType1RRFDM",
                    "HelloWorldSenderType2RRFDM", CR_FIRST, "Coordinator", SENDER]
        on_second = ["HelloWorldPrinterRole", "HelloWorldPrinterRRFDM", CR_SECOND, PRINTER]
        bound = [target for target in on_first + on_second if "RRFDM" not in target]
        # Each console sends to the actors of its own platform and, through
        # the other platform's servants, to the bound actors of the other.
        sends = {self.first: on_first + [t for t in bound if t in on_second],
                 self.second: on_second + [t for t in bound if t in on_first]}
        expected_prompts = {}
        for platform, targets in sends.items():
            lines = ["send %s %s" % (target, event) for target in targets for event in BAD_EVENTS if event]
            expected_prompts[platform] = platform.prompt_count() + len(lines)
            platform.write("".join(line + "\n" for line in lines))
        for platform, prompts in expected_prompts.items():
            platform.wait_prompt(count=prompts, timeout=60)
        self.assert_still_serving()

    def test_synchronous_events_from_another_process(self):
        targets = ["HelloWorldPrinterRole", "HelloWorldSenderType1Role", "HelloWorldSenderType2Role",
                   "Coordinator", CR_FIRST, CR_SECOND, PRINTER, SENDER]
        commands = ["sync %s uan:Tool:events:1 %s" % (target, event) for target in targets for event in BAD_EVENTS]
        result = run_send_tool(commands, self.naming)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        answers = result.stdout.decode().splitlines()
        self.assertEqual(len(answers), len(commands))
        # Actors answer their role to what they do not handle; every
        # coordination actor answers "", but a coordinator representative
        # refuses an update whose token (its fourth field) holds no lock, and
        # one without a token from anyone but its Coordinator, which sends
        # tokens.
        for command, answer in zip(commands, answers):
            target, event = command.split(" ")[1], command.split(" ", 3)[3]
            expected = {PRINTER: "HelloWorldPrinterRole", SENDER: "HelloWorldSenderType1Role"}.get(target, "")
            if target in (CR_FIRST, CR_SECOND) and event.split("|")[0] == "update":
                expected = "refused"
            if target in (CR_FIRST, CR_SECOND) and event == "lock|extra|x" and answer.endswith("refused"):
                # The console case of this class may have closed the token
                # "extra" with its "unlock|extra|y" already: a lock of a
                # closed propagation is refused.
                expected = "refused"
            self.assertEqual(answer, "answer %d: %s" % (len(expected), expected), command)
        self.assert_still_serving()

    def test_a_role_or_the_coordinator_told_to_register_itself_refuses(self):
        # Registered, either would wait for itself in its next propagation.
        commands = ["sync HelloWorldPrinterRole uan:Tool:events:1 register|HelloWorldPrinterRole",
                    "sync Coordinator uan:Tool:events:1 register|Coordinator"]
        err_marks = {platform.name: platform.err.size() for platform in self.platforms}
        result = run_send_tool(commands, self.naming)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.second.err.wait_for("HelloWorldPrinterRole refuses to register", start=err_marks["second"])
        self.first.err.wait_for("Coordinator refuses to register", start=err_marks["first"])
        # The greeting's QoS update and a resource update both run through.
        self.first.run("send %s setResource|conflict" % CR_FIRST)
        self.assert_still_serving()

    def test_a_registration_from_another_platform_with_a_bad_platform_or_reference_is_refused(self):
        # the platform field, the reference field, what the role says
        cases = [("peer", "IOR:" + "0" * 9000, "its reference is not one"),
                 ("peer", "corbaloc::127.0.0.1:1/x", "its reference is not one"),
                 ("two words", "IOR:00", "a platform name is a plain word"),
                 ("p" * 65, "IOR:00", "a platform name is a plain word")]
        for platform, reference, said in cases:
            with self.subTest(platform=platform[:10], reference=reference[:10]):
                err_mark = self.second.err.size()
                result = run_send_tool(["sync HelloWorldPrinterRole uan:Tool:events:1 register|PeerRRFDM|%s|%s"
                                        % (platform, reference)], self.naming)
                self.assertEqual(result.stdout.decode(), "answer 0: \n", result.stderr.decode(errors="replace"))
                self.second.err.wait_for("HelloWorldPrinterRole refuses to register PeerRRFDM", start=err_mark)
                self.assertIn(said, self.second.errors_since(err_mark))
        mark = self.second.run("show")
        self.assertNotIn("PeerRRFDM", self.second.out.text()[mark:])
        self.assert_still_serving()

    def test_messages_full_of_bars_arrive_unchanged(self):
        bars = "|" * 200
        for message in (bars, "a|b||c|", "|x", "x|"):
            with self.subTest(message=message):
                mark = self.first.out.size()
                self.second.run("send HelloWorldSenderType1Role %s" % message)
                self.assertEqual(self.wait_printed(self.first, "OrvelPlatform", mark), message)
        self.assert_still_serving()

    def test_mebibyte_messages_from_another_process_are_handled(self):
        rng = random.Random(5)
        text = "".join(rng.choice("abc XYZ:/|.-_019") for _ in range(MIB))
        bars = "|" * MIB
        # sender, tagged message, what the role prints as the message
        tagged = [("uan:Tool:text:1", "SomeRole|" + text, text),
                  ("uan:Tool:bars:1", "|" + bars, bars),
                  ("uan:Tool:untagged:1", "noBarAtAll", "noBarAtAll")]
        mark = self.first.out.size()
        second_mark = self.second.out.size()
        commands = ["async HelloWorldSenderType1Role %s %s" % (sender, message) for sender, message, _ in tagged]
        # The printer plays a role: its platform checks the big messages too.
        commands += ["async %s uan:Tool:big:1 HelloWorldSenderType1Role|%s" % (PRINTER, bars),
                     "async %s uan:Tool:big:2 |%s" % (PRINTER, text),
                     "sync %s uan:Tool:big:3 %s" % (PRINTER, bars),
                     "sync HelloWorldPrinterRole uan:Tool:big:4 update|qosLevel|%s" % text,
                     "sync %s uan:Tool:big:5 ask|constraintType|%s" % (CR_SECOND, bars),
                     "sync Coordinator uan:Tool:big:6 %s" % bars]
        result = run_send_tool(commands, self.naming)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertEqual(result.stdout.decode().splitlines(), [
            "sent %d" % len("SomeRole|" + text), "sent %d" % (MIB + 1), "sent 10",
            "sent %d" % len("HelloWorldSenderType1Role|" + bars), "sent %d" % (MIB + 1),
            "answer 21: HelloWorldPrinterRole", "answer 0: ", "answer 0: ", "answer 0: "])
        for sender, _, printed in tagged:
            with self.subTest(sender=sender):
                self.assertEqual(self.wait_printed(self.first, sender, mark), printed)
        # The printer's two one-way messages, after their checks.
        self.second.out.wait_for(re.compile(r"(?m)(?:^|%s)Actor$" % harness.ADDRESS), start=second_mark, count=2)
        self.assert_still_serving()


if __name__ == "__main__":
    unittest.main()
