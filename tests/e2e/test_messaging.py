"""Message transport end to end: console messages to local and remote actors,
the ping/pong benchmark in one process and across two, the reference cache,
unbound receivers, role representatives that only their own process reaches
in mode FDM, unknown actor types, and platforms whose ORB cannot reach a
Naming Service."""
import re
import shutil
import tempfile
import time
import unittest

import harness
from harness import ADDRESSES, PROMPT_LINE, properties, unhandled_line

# Role actors that print every message they do not handle, with its sender.
ECHO1 = "HelloWorldSenderType1Role"
ECHO2 = "HelloWorldSenderType2Role"
NOT_FOUND = ("MessageManager.action() CORBA exception: User exception: "
             "IDL:omg.org/CosNaming/NamingContext/NotFound:1.0\n")
RUN_LINE = re.compile(r"Ping (?:received|sent) \d+|Messages transferred: .*|Total time: .*|"
                      r"Average message time: .*")
SUMMARY = re.compile(r"Messages transferred: 10\nTotal time: (\d+) sec\.\n"
                     r"Average message time: (\d+(?:\.\d+)?)\n")
# Every role representative type the factory makes, with the role it
# registers with.
REPRESENTATIVES = [
    ("HelloWorldSenderType1RRFDM", "HelloWorldSenderType1Role"),
    ("HelloWorldSenderType2RRFDM", "HelloWorldSenderType2Role"),
    ("HelloWorldPrinterRRFDM", "HelloWorldPrinterRole"),
    ("PingRoleRRFDM", "PingRole"),
    ("PongRoleRRFDM", "PongRole"),
    ("PingRRFDM", "PingRole"),
    ("PongRRFDM", "PongRole"),
]


def listing(platform):
    """The UANs that "show" prints, in order."""
    mark = platform.run("show")
    found = re.compile(r"Found actors: (\d+)\n((?:  .*\n)*)" + PROMPT_LINE).search(platform.out.text(), mark)
    uans = [line[2:] for line in found.group(2).splitlines()]
    assert int(found.group(1)) == len(uans), found.group(0)
    return uans


class SharedPlatforms(harness.SharedPlatformsTestCase):
    """The platforms of PLATFORMS, by name in by_name, for all tests of a
    class."""
    PLATFORMS = ()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.by_name = {}
        for name, keys in cls.PLATFORMS:
            cls.by_name[name] = cls.start(name, properties(
                PLATFORM_NAME=name, NAMING_SERVICE=cls.naming.reference, **keys))

    def run_lines(self, text):
        """The ping's progress and summary lines of text, in order."""
        return RUN_LINE.findall(text)

    def assert_summary(self, text):
        summary = SUMMARY.search(text)
        self.assertIsNotNone(summary, text[-3000:])
        total, average = float(summary.group(1)), float(summary.group(2))
        self.assertAlmostEqual(average, total / 10)


class LocalTransportTest(SharedPlatforms):
    PLATFORMS = [("local", dict(ROLES=ECHO1, ACTORS="PingActor"))]

    @property
    def platform(self):
        return self.by_name["local"]

    def test_console_message_to_a_local_actor(self):
        mark = self.platform.run("send %s hi" % ECHO1)
        expected = ("MessageManager intercepted a message.\nMessageManager received the message.\n"
                    "Message is being sent to the actor for processing...\n" + unhandled_line("hi") + PROMPT_LINE)
        self.assertRegex(self.platform.out.text()[mark:], "^" + ADDRESSES + re.escape(expected) + "$")

    def test_ping_and_pong_in_one_platform(self):
        ping = "uan:PingActor:local:1"
        mark = self.platform.run("send %s make" % ping)
        made = re.search(r"Using sender: (uan:PongActor:local:\d+)\n", self.platform.out.text()[mark:])
        self.assertIsNotNone(made, self.platform.out.text()[mark:])
        self.assertIn(made.group(1), listing(self.platform))
        # With a local pong the whole run takes place inside the handling of
        # "start", each reply behind the handler still running in its lane, so
        # its lines come in the order of its messages.
        mark = self.platform.run("send %s start" % ping)
        text = self.platform.out.text()[mark:]
        lines = self.run_lines(text)
        self.assertEqual(lines[:9], ["Ping %s %d" % ("received" if n % 2 else "sent", n) for n in range(1, 10)],
                         text[-3000:])
        self.assertEqual(lines[9], "Messages transferred: 10")
        self.assertRegex(lines[10], r"^Total time: \d+ sec\.$")
        self.assertRegex(lines[11], r"^Average message time: ")
        self.assertEqual(lines[12:], ["Ping sent 0"])
        self.assert_summary(text)
        self.assertNotIn("Trying to resolve uan:", text)

    def test_message_to_an_unbound_uan_is_reported_and_the_platform_serves_on(self):
        receiver = "uan:Nobody:local:1"
        err_mark = self.platform.err.size()
        mark = self.platform.run("send %s hi" % receiver)
        self.platform.err.wait_for(NOT_FOUND, start=err_mark)
        self.platform.run("send %s again" % receiver)
        self.platform.err.wait_for(NOT_FOUND, start=err_mark, count=2)
        # A failed lookup is not cached: the second message asks again.
        self.assertEqual(self.platform.out.count("Trying to resolve %s\n" % receiver, mark), 2)
        self.assertIn(ECHO1, listing(self.platform))

    def test_show_lists_actors_in_creation_order_across_creates(self):
        before = listing(self.platform)
        self.assertEqual(before[:2], [ECHO1, "uan:PingActor:local:1"])
        for actor_type in ("HelloWorldPrinter", "ConcurrentPong", "HelloWorldPrinter"):
            mark = self.platform.run("create " + actor_type)
            self.platform.out.wait_for("bound in Naming Service.", start=mark)
        self.assertEqual(listing(self.platform), before + [
            "uan:HelloWorldPrinter:local:1", "uan:ConcurrentPong:local:1",
            "uan:HelloWorldPrinter:local:2"])

    def test_create_of_an_unknown_type_is_reported_and_the_platform_serves_on(self):
        for actor_type in ("NoSuchActor", "pongactor", "PongActorX"):
            with self.subTest(actor_type):
                before = listing(self.platform)
                err_mark = self.platform.fence()
                mark = self.platform.run("create " + actor_type)
                self.assertRegex(self.platform.out.text()[mark:], "^" + ADDRESSES + re.escape(PROMPT_LINE) + "$")
                self.platform.err.wait_for(harness.unknown_type_line(actor_type), start=err_mark)
                self.assertEqual(self.platform.err.text()[err_mark:], harness.unknown_type_line(actor_type))
                self.assertEqual(listing(self.platform), before)


class RemoteTransportTest(SharedPlatforms):
    # A ping's "default" targets the pong with its number on the platform
    # "localhost", and "cc" the one on the platform "stuff".
    PLATFORMS = [("localhost", dict(ROLES=[ECHO1, ECHO2], ACTORS=["PingActor", "PongActor"])),
                 ("stuff", dict(ACTORS=["PingActor", "PongActor"]))]

    def test_ping_and_pong_on_two_platforms_in_both_directions(self):
        cases = [("stuff", "default", "localhost"), ("localhost", "cc", "stuff")]
        for pinger_name, keyword, ponger_name in cases:
            with self.subTest(ping_on=pinger_name, pong_on=ponger_name):
                pinger, ponger = self.by_name[pinger_name], self.by_name[ponger_name]
                ping = "uan:PingActor:%s:1" % pinger_name
                pong = "uan:PongActor:%s:1" % ponger_name
                pinger.run("send %s %s" % (ping, keyword))
                pinger.out.wait_for("Using sender: %s\n" % pong)
                mark = pinger.run("send %s start" % ping)
                end = pinger.out.wait_for(SUMMARY, start=mark)
                text = pinger.out.text()[mark:end]
                received = [line for line in self.run_lines(text) if line.startswith("Ping received")]
                self.assertEqual(received, ["Ping received %d" % n for n in (1, 3, 5, 7, 9)])
                self.assertLess(text.rfind("Ping received 9"), text.find("Messages transferred: 10"))
                self.assert_summary(text)
                # Each side looked the other up once; the cache served the rest.
                self.assertEqual(pinger.out.count("Trying to resolve %s\n" % pong), 1)
                self.assertEqual(ponger.out.count("Trying to resolve %s\n" % ping), 1)

    def test_message_text_with_bars_reaches_a_remote_receiver_unchanged(self):
        sender, receiver = self.by_name["stuff"], self.by_name["localhost"]
        for message in ("a|b|c", "|lead", "trail|", "||", "x|y:z/w"):
            with self.subTest(message=message):
                mark = receiver.out.size()
                sender.run("send %s %s" % (ECHO1, message))
                receiver.out.wait_for(
                    "MessageManager received the message.\n"
                    "Message is being sent to the actor for processing...\n" + unhandled_line(message),
                    start=mark)

    def test_only_the_first_message_to_a_remote_actor_resolves_it(self):
        sender, receiver = self.by_name["stuff"], self.by_name["localhost"]
        resolve = "Trying to resolve %s\n" % ECHO2
        mark = sender.out.size()
        receiver_mark = receiver.out.size()
        sender.run("send %s first" % ECHO2)
        self.assertEqual(sender.out.count(resolve, mark), 1)
        receiver.out.wait_for(unhandled_line("first"), start=receiver_mark)
        second = sender.run("send %s second" % ECHO2)
        receiver.out.wait_for(unhandled_line("second"), start=receiver_mark)
        self.assertEqual(sender.out.count(resolve, second), 0)
        self.assertEqual(sender.out.count(resolve, mark), 1)


class RepresentativeBindingTest(harness.PlatformTestCase):
    """The factory binds role representatives in the Naming Service in every
    mode but FDM; in FDM they are created for their own process only, while
    roles and other actors are bound in every mode."""

    def test_role_representatives_are_bound_unless_the_mode_is_fdm(self):
        representatives = [representative for representative, _ in REPRESENTATIVES]
        roles = list(dict.fromkeys(role for _, role in REPRESENTATIVES))
        # MODE value, whether the representatives are bound; a value the
        # properties reader does not know sets no mode, which is not FDM
        # either.
        cases = [("FDM", False), ("PDM", True), ("FCM", True), ("fdm", True)]
        for number, (mode, bound) in enumerate(cases, 1):
            with self.subTest(MODE=mode):
                # Representatives and roles are named by their bare type,
                # the same on every platform: each case has a Naming Service
                # of its own, so that no binding of another case answers.
                naming = harness.NamingService().start()
                self.addCleanup(naming.cleanup)
                name = "modes%d" % number
                pong = "uan:PongActor:%s:1" % name
                platform = self.start_platform(name, MODE=mode, NAMING_SERVICE=naming.reference, ROLES=roles,
                                               ROLE_REPRESENTATIVES=representatives, ACTORS="PongActor")
                out = platform.out.text()
                for representative in representatives:
                    self.assertEqual(out.count(representative + " created locally.\n"), 0 if bound else 1, out)
                    self.assertEqual(out.count(representative + " bound in Naming Service.\n"), 1 if bound else 0,
                                     out)
                for uan in roles + [pong]:
                    self.assertEqual(out.count(uan + " bound in Naming Service.\n"), 1, out)
                    self.assertNotIn(uan + " created locally.", out)
                # Bound or not, every one of them lives in the process.
                self.assertEqual(listing(platform), roles + representatives + [pong])

                # Another process finds exactly the bound ones by name.
                reachable = roles + [pong]
                result = harness.run_send_tool(["sync %s - role" % uan for uan in representatives + reachable],
                                               naming)
                errors = result.stderr.decode(errors="replace")
                self.assertEqual(errors.splitlines(), [] if bound else [
                    "%s is not bound in the Naming Service" % representative for representative in representatives])
                self.assertEqual(result.returncode, 0 if bound else 1, errors)
                answers = result.stdout.decode().splitlines()
                self.assertEqual(len(answers), len(reachable) + (len(representatives) if bound else 0), answers)
                for answer in answers:
                    self.assertRegex(answer, r"^answer \d+: ")


class NamingServiceGoneTest(harness.PlatformTestCase):
    def test_remote_messages_are_dropped_when_the_first_send_finds_no_naming_service(self):
        # Nothing at start-up sends a message, so the message manager is made
        # by the first console message, after the Naming Service has gone.
        platform = self.start_platform("alone", ROLES=ECHO1)
        err_mark = platform.fence()
        self.assertNotIn("MessageManager created.", platform.out.text())
        self.naming.stop()
        receiver = "uan:PongActor:elsewhere:1"
        mark = platform.run("send %s hi" % receiver)
        end = platform.err.wait_for(re.compile(r"^MessageManager CORBA exception: CORBA::\w+\(", re.M),
                                    start=err_mark)
        platform.err.wait_for(re.compile(r"^MessageManager\.action\(\).*%s.*\n" % re.escape(receiver), re.M),
                              start=end)
        self.assertRegex(platform.out.text()[mark:], "^" + ADDRESSES + re.escape(
            "MessageManager created.\nMessageManager intercepted a message.\n" + PROMPT_LINE) + "$")
        # Local delivery does not need the Naming Service.
        mark = platform.run("send %s local" % ECHO1)
        self.assertIn(unhandled_line("local"), platform.out.text()[mark:])
        self.assertEqual(listing(platform), [ECHO1])


class UnreachableNamingServiceTest(unittest.TestCase):
    """Platforms whose ORB cannot come up stop on their own, with status 1."""

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="tavrin-e2e-nons-")
        self.addCleanup(shutil.rmtree, self.workdir, True)

    def test_platform_stops_with_its_message(self):
        closed_port = harness.free_port()  # nothing listens there
        cases = [
            ("closed port", "NameService=corbaloc::127.0.0.1:%d/NameService" % closed_port,
             "CORBA::TRANSIENT"),
            ("malformed object URL", "NameService=corbaloc::", "CORBA::INITIALIZE"),
        ]
        for label, reference, exception in cases:
            with self.subTest(label):
                keys = dict(PLATFORM_NAME="lost", COORDINATOR_REPRESENTATIVE="CRFDM",
                            ACTORS="PongActor")
                if reference is not None:
                    keys["NAMING_SERVICE"] = reference
                started = time.monotonic()
                platform = harness.Platform(self.workdir, "lost", properties(**keys))
                self.addCleanup(platform.stop)
                self.assertEqual(platform.wait_exit(timeout=10), 1)
                self.assertLess(time.monotonic() - started, 5)
                end = platform.err.wait_for(re.compile(
                    r"^ActorFactoryThread CORBA Exception: " + re.escape(exception), re.M))
                platform.err.wait_for(re.compile("^" + re.escape(harness.CANNOT_START), re.M), start=end)
                platform.out.wait_for("Creating the coordinator representative...")
                platform.out.wait_closed()
                text = platform.out.text()
                self.assertNotIn(harness.PROMPT, text)
                self.assertNotIn("bound in Naming Service.", text)

    def test_a_reference_the_orb_cannot_take_stops_the_platform_before_its_orb_starts(self):
        # Status 78: the configuration cannot start a platform.
        cases = [
            ("empty", None, "no Naming Service is named: give NAMING_SERVICE in "),
            ("malformed", "NameService-corbaloc::127.0.0.1:2809",
             "lost.properties:4: NAMING_SERVICE \"NameService-corbaloc::127.0.0.1:2809\" is not of the form "
             "NameService=<object URL>"),
        ]
        for label, reference, reason in cases:
            with self.subTest(label):
                keys = dict(PLATFORM_NAME="lost", COORDINATOR_REPRESENTATIVE="CRFDM", ACTORS="PongActor")
                if reference is not None:
                    keys["NAMING_SERVICE"] = reference
                platform = harness.Platform(self.workdir, "lost", properties(**keys))
                self.addCleanup(platform.stop)
                self.assertEqual(platform.wait_ended(timeout=10), 78)
                platform.err.wait_for(re.compile("^" + re.escape(harness.CANNOT_START) + ".*" + re.escape(reason),
                                                 re.M))
                self.assertEqual(platform.out.text(), "")
                self.assertNotIn("CORBA", platform.err.text())


if __name__ == "__main__":
    unittest.main()
