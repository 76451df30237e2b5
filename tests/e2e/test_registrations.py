"""Registrations over a deployment's life: a representative that registers
after the state changed gets it once and quietly, a coordinator that is gone
for a while is reported when that starts and when it ends and not at every
attempt in between, and a representative whose platform is gone is dropped
with a line and added again when it comes back."""
import re
import socket
import threading
import unittest

import harness
from harness import SENDER, cr, registered
from test_coordination_faults import CONFLICT_LINE, TIMINGS, CoordinationTestCase

NOT_FOUND = "NamingContext/NotFound"
CORBA_REPORT = "CORBA exception"
UPDATE_LINE = re.compile(r"Update state: resource Value: [^\n]*\n")

# The reports of a failure that lasts: one when it starts, one when it ends.
FAILS = re.compile(r"^Calls to (\S+)(?: from (\S+))? fail: [^\n]*\n", re.M)
FAILED_FOR = re.compile(
    r"^Calls to (\S+)(?: from (\S+))? failed for (\d+\.\d) s, (\d+) attempts?; ([^\n]*)\n", re.M)
STILL_FAILS = "still fail after"
WORKS_AGAIN = "they work again."
DROPPED = "%s drops %s until it registers again."


def resolving(uan):
    return "Trying to resolve %s\n" % uan


class LateRegistrationTest(CoordinationTestCase):
    """The sample's normal start order: "first" with the coordinator, a
    conflict set there, then "second". Its coordinator representative
    registers while it is being named, before its name is bound: it takes the
    state from the registration's answer, once, and the coordinator reports
    nothing for it and calls it for nothing."""

    def test_a_representative_registering_after_the_conflict_gets_it_once_and_quietly(self):
        # Missed state would be delivered again within milliseconds, so a
        # second delivery would be in before the greeting ends.
        first = self.start("first", harness.hello_world_properties(
            "sender.properties", self.naming, **dict(TIMINGS, COORDINATION_RETRY_MS=1)))
        first.run("send %s setResource|conflict" % cr("first"))
        err_mark, out_mark = first.fence(), first.out.size()
        second = self.start_printer_side()
        first.out.wait_for(registered("second"), start=out_mark)
        text = second.out.text()
        self.assertIn(CONFLICT_LINE, text[:text.find(harness.PROMPT)],
                      "second did not start in conflict")

        self.greet(first, second, 1)
        self.assertEqual(UPDATE_LINE.findall(second.out.text()), [CONFLICT_LINE],
                         second.out.text()[-3000:])
        errors = self.errors(first, err_mark)
        self.assertNotIn(NOT_FOUND, errors)
        self.assertNotIn(CORBA_REPORT, errors)
        self.assertEqual(first.out.count(resolving(cr("second")), out_mark), 0,
                         first.out.text()[out_mark:][-3000:])

        # It is registered and reachable: the next change reaches it once.
        self.set_resource(first, "clear", [first, second])
        self.assertNotIn(CORBA_REPORT, self.errors(first, err_mark))


if __name__ == "__main__":
    unittest.main()
