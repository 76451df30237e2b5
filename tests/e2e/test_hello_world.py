"""Hello World across real platforms: the greeting's road through role
representatives, coordinator representatives and the coordinator, the resource
conflict that lowers the printer's QoS level, the sender's type 2 and the
weather verdicts, with the coordinator on the sender's platform or on a third
platform of its own."""
import unittest

import harness
from harness import PRINTER, REPEAT_LINE, SENDER, cr, hello_world_properties, registered

CONFLICT_LINE = "Update state: resource Value: conflict"
CLEAR_LINE = "Update state: resource Value: clear"


class SharedPlatforms(harness.SharedPlatformsTestCase):
    # Helpers shared by the tests.

    def expect_in_order(self, stream, start, texts):
        """Each text (string or regex) occurs after the previous one, all after
        start; returns the offset after the last."""
        offset = start
        for text in texts:
            offset = stream.wait_for(text, start=offset)
        return offset

    def fence(self):
        """A console round trip on the printer's platform, after the awaited
        greeting lines have been seen, before counting them."""
        self.second.run("send %s noop" % PRINTER)

    def greet(self, command, times):
        """Sends a console command to the sender and waits for the greeting on
        "second"; checks the repeat order and the number of "Hello World!"
        lines. Returns the stdout offsets of first and second before it."""
        first_mark, second_mark = self.first.out.size(), self.second.out.size()
        self.first.run("send %s %s" % (SENDER, command))
        repeat_end = self.second.out.wait_for(REPEAT_LINE, start=second_mark)
        repeat = REPEAT_LINE.findall(self.second.out.text()[second_mark:repeat_end])[-1]
        self.assertEqual(repeat, "true" if times == 2 else "false", self.second.out.text()[second_mark:])
        self.expect_in_order(self.second.out, repeat_end, ["Actor"] + ["Hello World!"] * times)
        self.fence()
        received = self.second.out.text()[second_mark:]
        self.assertEqual(received.count("Hello World!"), times, received)
        # Only the sender-side check sets the QoS level, once per greeting.
        self.assertEqual(received.count("Updating role state"), 1, received)
        self.assertEqual(received.count("QoSLevel set to "), 1, received)
        return first_mark, second_mark

    def set_resource(self, platform, target, value, everywhere, message=None):
        """Sends setResource|value (or message) to the coordinator
        representative target on the console of platform and checks that every
        platform of everywhere got exactly one update to value."""
        marks = [p.out.size() for p in everywhere]
        platform.run("send %s %s" % (target, message if message is not None else "setResource|" + value))
        line = "Update state: resource Value: %s\n" % value
        for p, mark in zip(everywhere, marks):
            p.out.wait_for(line, start=mark)
            self.assertEqual(p.out.count(line, mark), 1, p.out.text()[mark:])
        return marks


class HelloWorldTwoPlatformsTest(SharedPlatforms):
    """The sample deployment: coordinator, sender roles and the sender on
    "first"; printer role and printer on "second"."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.start_hello_world()
        cls.everywhere = [cls.first, cls.second]

    def setUp(self):
        self.first.run("send %s setResource|clear" % cr("first"))
        self.first.run("send %s one" % SENDER)
        for role in ("HelloWorldSenderType1Role", "HelloWorldSenderType2Role"):
            self.first.run("send %s setWeather|normal" % role)

    def test_type1_greeting_prints_twice_without_conflict(self):
        first_mark, second_mark = self.greet("start", 2)
        self.expect_in_order(self.first.out, first_mark, [
            "HelloWorldSender actor sending a message...",
            "MessageManager is sending an event to the role representative...",
            "Role representative is sending an \"ask\" event to the coordinator representative...",
            "CRFDM is checking the constraints...",
            "HelloWorldSenderType1RRFDM is checking the constraints...",
            "Send Hello World Type 1 in normal weather.",
            "Constraint check is complete.",
        ])
        self.expect_in_order(self.second.out, second_mark, [
            "QosLevel set to high",
            "QoSLevel set to high",
            "Unlocking RR's...",
            "HelloWorldPrinterRRFDM is checking the constraints...",
            PRINTER + " : repeat set to true.",
            "Actor",
            "Hello World!",
            "Hello World!",
        ])
        self.assertNotIn("Type 2", self.first.out.text()[first_mark:])
        self.assertEqual(self.first.errors_since() + self.second.errors_since(), "")

    def test_both_coordinator_representatives_register_with_the_coordinator(self):
        text = self.first.out.text()
        for platform_name in ("first", "second"):
            self.assertEqual(text.count(registered(platform_name)), 1, text)
        self.assertLess(text.find(registered("first")), text.find(registered("second")))

    def test_conflict_prints_once_and_clear_prints_twice_again(self):
        for target_platform in ("first", "second"):
            with self.subTest(setResource_to=cr(target_platform)):
                platform = getattr(self, target_platform)
                marks = self.set_resource(platform, cr(target_platform), "conflict", self.everywhere)
                # The coordinator on "first" runs the whole update.
                self.expect_in_order(self.first.out, marks[0], [
                    "Updating coordinator state", "Locking CR's...", "Sending updates...",
                    CONFLICT_LINE, "Unlocking CR's..."])
                _, second_mark = self.greet("start", 1)
                self.expect_in_order(self.second.out, second_mark, [
                    "QosLevel set to low", "QoSLevel set to low",
                    PRINTER + " : repeat set to false.", "Hello World!"])
                self.set_resource(platform, cr(target_platform), "clear", self.everywhere)
                _, second_mark = self.greet("start", 2)
                self.expect_in_order(self.second.out, second_mark, [
                    "QoSLevel set to high", PRINTER + " : repeat set to true."])

    def test_any_other_resource_value_clears_the_conflict(self):
        # message sent to the coordinator representative, value it carries
        for message, value in [("setResource|", ""), ("setResource", ""), ("setResource|Conflict", "Conflict"),
                               ("setResource|conflicts", "conflicts"), ("setResource|off|conflict", "off")]:
            with self.subTest(message=message):
                self.set_resource(self.first, cr("first"), "conflict", self.everywhere)
                self.greet("start", 1)
                self.set_resource(self.first, cr("first"), value, self.everywhere, message=message)
                self.greet("start", 2)

    def test_conflict_lasts_over_several_greetings(self):
        self.set_resource(self.first, cr("first"), "conflict", self.everywhere)
        for _ in range(2):
            self.greet("start", 1)

    def test_type2_sender_always_gets_two(self):
        for resource in ("conflict", "clear"):
            for commands in (["startType2"], ["two", "start"]):
                with self.subTest(resource=resource, commands=commands):
                    self.first.run("send %s one" % SENDER)
                    self.set_resource(self.first, cr("first"), resource, self.everywhere)
                    first_mark = self.first.out.size()
                    for command in commands[:-1]:
                        self.first.run("send %s %s" % (SENDER, command))
                    _, second_mark = self.greet(commands[-1], 2)
                    self.expect_in_order(self.first.out, first_mark, [
                        SENDER + " left the HelloWorldSenderType1Role role.",
                        SENDER + " joined the HelloWorldSenderType2Role role.",
                        "HelloWorldSender actor sending a message...",
                        "CRFDM is checking the constraints...",
                        "HelloWorldSenderType2RRFDM is checking the constraints...",
                        "Send Hello World Type 2 in normal weather.",
                        "Constraint check is complete.",
                    ])
                    self.assertNotIn("HelloWorldSenderType1RRFDM is checking", self.first.out.text()[first_mark:])
                    level = "low" if resource == "conflict" else "high"
                    self.expect_in_order(self.second.out, second_mark, [
                        "QoSLevel set to " + level, PRINTER + " : repeat set to true."])

    def test_type2_stays_until_one(self):
        self.set_resource(self.first, cr("first"), "conflict", self.everywhere)
        self.greet("startType2", 2)
        first_mark, _ = self.greet("start", 2)
        self.assertIn("HelloWorldSenderType2RRFDM is checking the constraints...", self.first.out.text()[first_mark:])
        self.first.run("send %s one" % SENDER)
        first_mark, _ = self.greet("start", 1)
        self.assertIn("HelloWorldSenderType1RRFDM is checking the constraints...", self.first.out.text()[first_mark:])

    def test_weather_changes_the_verdict_of_the_next_check(self):
        # receiver of setWeather, message, value that role and representative
        # store, sender type, verdict word
        cases = [
            ("HelloWorldSenderType1Role", "setWeather|good", "good", 1, "good"),
            ("HelloWorldSenderType1RRFDM", "setWeather|bad", "bad", 1, "bad"),
            ("HelloWorldSenderType1Role", "setWeather|sunny", "normal", 1, "normal"),
            ("HelloWorldSenderType1RRFDM", "setWeather|sunny", "sunny", 1, "normal"),
            ("HelloWorldSenderType1Role", "setWeather", "normal", 1, "normal"),
            ("HelloWorldSenderType2Role", "setWeather|good", "good", 2, "good"),
            ("HelloWorldSenderType2RRFDM", "setWeather|bad", "bad", 2, "bad"),
        ]
        for receiver, message, stored, sender_type, verdict in cases:
            with self.subTest(receiver=receiver, message=message):
                role = "HelloWorldSenderType%dRole" % sender_type
                representative = "HelloWorldSenderType%dRRFDM" % sender_type
                before = "bad" if verdict != "bad" else "good"
                self.first.run("send %s setWeather|%s" % (role, before))
                mark = self.first.run("send %s %s" % (receiver, message))
                self.expect_in_order(self.first.out, mark, [
                    "Updating role state", "Locking RR's...", "Sending updates...",
                    "%s weather set to %s\n" % (role, stored),
                    "%s weather set to %s\n" % (representative, stored),
                    "Unlocking RR's..."])
                first_mark, _ = self.greet("start" if sender_type == 1 else "startType2", 2)
                check = self.first.out.text()[first_mark:]
                self.expect_in_order(self.first.out, first_mark, [
                    "%s is checking the constraints..." % representative,
                    "Send Hello World Type %d in %s weather." % (sender_type, verdict)])
                self.assertNotIn("in %s weather." % before, check)
                self.first.run("send %s one" % SENDER)

    def test_weather_of_one_sender_role_leaves_the_other(self):
        self.first.run("send HelloWorldSenderType2Role setWeather|good")
        first_mark, _ = self.greet("start", 2)
        self.assertIn("Send Hello World Type 1 in normal weather.", self.first.out.text()[first_mark:])
        self.assertNotIn("HelloWorldSenderType1RRFDM weather set to", self.first.out.text()[first_mark:])


class HelloWorldCoordinatorOnThirdPlatformTest(SharedPlatforms):
    """The coordinator on a platform "third" with its own coordinator
    representative; "first" runs the sender side without a coordinator."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.third = cls.start("third", harness.properties(
            MODE="FDM", PLATFORM_NAME="third", NAMING_SERVICE=cls.naming.reference,
            CREATE_COORDINATOR="YES", COORDINATOR_REPRESENTATIVE="CRFDM"))
        cls.first = cls.start("first", hello_world_properties("sender.properties", cls.naming,
                                                              drop=("CREATE_COORDINATOR",)))
        cls.second = cls.start("second", hello_world_properties("second.properties", cls.naming))
        cls.everywhere = [cls.first, cls.second, cls.third]

    def setUp(self):
        self.third.run("send %s setResource|clear" % cr("third"))
        self.first.run("send %s one" % SENDER)

    def test_every_coordinator_representative_registers_with_the_remote_coordinator(self):
        for platform_name in ("third", "first", "second"):
            self.third.out.wait_for(registered(platform_name))
        self.expect_in_order(self.third.out, 0, [
            registered(name) for name in ("third", "first", "second")])
        self.assertNotIn("Creating the coordinator...", self.first.out.text())
        self.assertNotIn("registered with the Coordinator.", self.first.out.text() + self.second.out.text())

    def test_conflict_at_any_representative_reaches_all_and_changes_the_greeting(self):
        for target_platform in ("first", "second", "third"):
            with self.subTest(setResource_to=cr(target_platform)):
                platform = getattr(self, target_platform)
                marks = self.set_resource(platform, cr(target_platform), "conflict", self.everywhere)
                self.expect_in_order(self.third.out, marks[2], [
                    "Updating coordinator state", "Locking CR's...", "Sending updates...",
                    CONFLICT_LINE, "Unlocking CR's..."])
                for p, mark in zip(self.everywhere[:2], marks[:2]):
                    self.assertNotIn("Updating coordinator state", p.out.text()[mark:])
                self.greet("start", 1)
                self.set_resource(platform, cr(target_platform), "clear", self.everywhere)
                self.greet("start", 2)


class SecondPrinterPlatformTest(harness.PlatformTestCase):
    """A printer platform "printer2" beside "second", with a printer and the
    printer role's representative but not the role: every QoS level that the
    greetings set on the role, on "second", reaches its representative too."""

    def test_the_printer_roles_level_reaches_the_representative_of_a_second_printer_platform(self):
        first = self.start_raw("first", hello_world_properties("sender.properties", self.naming)).ready()
        second = self.start_raw("second", hello_world_properties("second.properties", self.naming)).ready()
        printer2 = self.start_raw("printer2", hello_world_properties(
            "second.properties", self.naming, drop=("ROLES",), PLATFORM_NAME="printer2")).ready()
        second.out.wait_for("HelloWorldPrinterRRFDM@printer2 has registered with role HelloWorldPrinterRole\n")
        for value, level in (("clear", "high"), ("conflict", "low"), ("clear", "high")):
            with self.subTest(resource=value):
                first.run("send %s setResource|%s" % (cr("first"), value))
                mark = printer2.out.size()
                first.run("send %s start" % SENDER)
                printer2.out.wait_for("QoSLevel set to %s\n" % level, start=mark)


class RepeatedRegistrationTest(harness.PlatformTestCase):
    """A platform that comes back under the same name registers its coordinator
    representative again; the coordinator keeps one entry for it, so an update
    locks it once and completes."""

    def test_representative_registering_twice_is_locked_once(self):
        hub = self.start_platform("hub", MODE="FDM", CREATE_COORDINATOR="YES", COORDINATOR_REPRESENTATIVE="CRFDM")
        edge = self.start_platform("edge", MODE="FDM", COORDINATOR_REPRESENTATIVE="CRFDM")
        hub.out.wait_for(registered("edge"))
        edge.stop()
        edge = self.start_platform("edge", MODE="FDM", COORDINATOR_REPRESENTATIVE="CRFDM")
        hub.out.wait_for(registered("edge"), count=2)
        hub_mark = hub.out.size()
        edge.run("send %s setResource|conflict" % cr("edge"), timeout=10)
        self.assertEqual(edge.out.count(CONFLICT_LINE), 1, edge.out.text())
        hub.out.wait_for("Unlocking CR's...", start=hub_mark)
        self.assertEqual(hub.out.count(CONFLICT_LINE, hub_mark), 1, hub.out.text()[hub_mark:])


if __name__ == "__main__":
    unittest.main()
