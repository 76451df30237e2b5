"""Start orders: whichever platform of a deployment starts first, its
representatives end up registered with their owners and its members in
their roles within two retry periods of the last start. A representative
whose owner is not up yet says so once, on standard error, and once when it
registers; it writes nothing for the attempts in between."""
import itertools
import re
import time
import unittest

import harness
from harness import PRINTER, cr, registered

RETRY_MS = 200
RETRY = RETRY_MS / 1000.0
# How much later than its bound a measured wait may end on a loaded machine.
MARGIN = 1.0
CONVERGED = 2 * RETRY + MARGIN
TIMINGS = dict(COORDINATION_RETRY_MS=RETRY_MS, CALL_TIMEOUT_MS=1000, LOCK_LEASE_MS=1500)

CONFLICT_LINE = "Update state: resource Value: conflict\n"
CANNOT_REGISTER = re.compile(r"^(\S+) cannot register with (the Coordinator|role \S+): [^\n]*; "
                             r"it registers once (?:the Coordinator|role \S+) answers\.$", re.M)
SENDER_ROLES = ["HelloWorldSenderType1Role", "HelloWorldSenderType2Role"]
SENDER_RRS = ["HelloWorldSenderType1RRFDM", "HelloWorldSenderType2RRFDM"]
# The sender of the platform "third", whose roles are those of "first".
THIRD_SENDER = "uan:HelloWorldSender:third:1"


def registers(name, owner):
    """What a representative's platform writes when its first registration
    is made after its owner came up."""
    return "%s registers with %s.\n" % (name, "the Coordinator" if owner == "Coordinator" else "role " + owner)


class StartOrderTest(harness.PlatformTestCase):

    def start_in_order(self, texts_for, order):
        """Starts, against a fresh Naming Service, the platforms named in
        order, each from its properties text in texts_for(naming), each once
        the one before serves; returns them by name and the time the last one
        served."""
        self.naming.cleanup()
        self.naming = harness.NamingService().start()
        texts = texts_for(self.naming)
        started = {}
        for name in order:
            started[name] = self.start_raw(name, texts[name]).ready()
        return started, time.monotonic()

    def assert_said_once(self, platform, representatives, owner_before):
        """Each of representatives (name, owner as the lines name it) that
        could not register, its owner not up, said so once on stderr and then
        once that it registered; one whose owner was up said neither."""
        errors = platform.errors_since(0)
        said = [m.groups() for m in CANNOT_REGISTER.finditer(errors)]
        expected = [] if owner_before else representatives
        self.assertEqual(sorted(said), sorted(expected), errors)
        self.assertNotIn("Calls to ", errors)
        for name, owner in representatives:
            owner_name = "Coordinator" if owner == "the Coordinator" else owner[len("role "):]
            self.assertEqual(platform.out.count(registers(name, owner_name)), 0 if owner_before else 1,
                             platform.out.text()[-3000:])

    def assert_conflict_everywhere(self, console, everywhere, times, sender, printer_platform):
        """setResource|conflict at console's coordinator representative
        reaches every platform once, and a greeting of sender then prints
        once on printer_platform."""
        marks = [p.out.size() for p in everywhere]
        console.run("send %s setResource|conflict" % cr(console.name))
        for p, mark in zip(everywhere, marks):
            p.out.wait_for(CONFLICT_LINE, start=mark)
            self.assertEqual(p.out.count(CONFLICT_LINE, mark), 1, "%s:\n%s" % (p.name, p.out.text()[mark:][-3000:]))
        mark = printer_platform.out.size()
        console.run("send %s start" % sender)
        end = printer_platform.out.wait_for(PRINTER + " : repeat set to false.", start=mark)
        printer_platform.out.wait_for("Hello World!", start=end)
        printer_platform.run("send %s noop" % PRINTER)
        self.assertEqual(printer_platform.out.count("Hello World!", mark), times,
                         printer_platform.out.text()[mark:][-3000:])

    def test_hello_world_in_either_order(self):
        def texts(naming):
            return {"first": harness.hello_world_properties("sender.properties", naming, **TIMINGS),
                    "second": harness.hello_world_properties("second.properties", naming, **TIMINGS)}
        for order in (("first", "second"), ("second", "first")):
            with self.subTest(order=order):
                platforms, last_started = self.start_in_order(texts, order)
                first, second = platforms["first"], platforms["second"]
                first.out.wait_for(registered("second"), timeout=CONVERGED)
                self.assertLessEqual(time.monotonic() - last_started, CONVERGED)
                self.assert_said_once(second, [(cr("second"), "the Coordinator")],
                                      owner_before=order[0] == "first")
                # Nothing else, for none of the attempts in between.
                self.assertEqual(len(second.errors_since(0).splitlines()), 0 if order[0] == "first" else 1)
                self.assert_conflict_everywhere(second, [first, second], 1, harness.SENDER, second)
                for platform in platforms.values():
                    platform.stop()

    def test_a_role_deployment_in_every_order(self):
        """"first" holds the coordinator and the sender roles, "second" the
        printer role, and "third" only representatives and a member of the
        sender roles."""
        def texts(naming):
            return {
                "first": harness.hello_world_properties("sender.properties", naming, **TIMINGS),
                "second": harness.hello_world_properties("second.properties", naming, **TIMINGS),
                "third": harness.hello_world_properties("sender.properties", naming,
                                                        drop=("CREATE_COORDINATOR", "ROLES"),
                                                        PLATFORM_NAME="third", **TIMINGS),
            }
        for order in itertools.permutations(("first", "second", "third")):
            with self.subTest(order=order):
                platforms, last_started = self.start_in_order(texts, order)
                first, second, third = platforms["first"], platforms["second"], platforms["third"]
                awaited = [registered("second"), registered("third"),
                           "%s joined the HelloWorldSenderType1Role role." % THIRD_SENDER]
                awaited += ["%s@third has registered with role %s" % (rr, role)
                            for rr, role in zip(SENDER_RRS, SENDER_ROLES)]
                for line in awaited:
                    first.out.wait_for(line, timeout=max(last_started + CONVERGED - time.monotonic(), 0.01))
                first_before = order.index("first") < order.index("third")
                self.assert_said_once(third, [(cr("third"), "the Coordinator")] +
                                      [(rr, "role " + role) for rr, role in zip(SENDER_RRS, SENDER_ROLES)],
                                      owner_before=first_before)
                # The role's state reaches the representatives of "third".
                mark = third.out.size()
                first.run("send HelloWorldSenderType1Role setWeather|good")
                third.out.wait_for("HelloWorldSenderType1RRFDM weather set to good", start=mark)
                self.assert_conflict_everywhere(third, [first, second, third], 1, THIRD_SENDER, second)
                for platform in platforms.values():
                    platform.stop()


if __name__ == "__main__":
    unittest.main()
