"""State that a peer sets on a coordinator representative behind the
Coordinator's back. Without TLS a sender's name is taken on trust, so a peer
may send an update in the Coordinator's name, or run a propagation of its
own: the Coordinator compares each representative's digest with its own
every COORDINATION_RETRY_MS and sends it its values again when they differ.
A token-less update in any other name is refused once the representative
knows its Coordinator sends tokens, which the answer to its registration
tells it before any propagation can reach it."""
import time
import unittest

import harness
from harness import cr, run_send_tool
from test_coordination_faults import CONFLICT_LINE, MISSED, CoordinationTestCase
from test_protocol import ForeignPeer, answers

RETRY_MS = 1000
RETRY = RETRY_MS / 1000.0
# How much later than its bound a measured repair may end on a loaded machine.
MARGIN = 3.0
STRANGER = "uan:Peer:elsewhere:1"
FORGED_LINE = "Update state: resource Value: forged\n"
DIFFERS = " holds a state that Coordinator did not propagate: it is sent Coordinator's current values again."
REFUSED = " refuses an update without a token from \"%s\": its owner Coordinator sends tokens." % STRANGER


class ForgedStateTest(CoordinationTestCase):
    """The coordinator and its representative on "hub", spoken to by peers."""

    def start_in_conflict(self):
        hub = self.start_hub(COORDINATION_RETRY_MS=RETRY_MS)
        hub.run("send %s setResource|conflict" % cr("hub"))
        hub.out.wait_for(CONFLICT_LINE)
        return hub

    def assert_repaired_within_two_retry_periods(self, hub, forge):
        """Runs forge (which sets the resource to "forged") and checks that
        the Coordinator puts the conflict back within two retry periods."""
        mark, err_mark = hub.out.size(), hub.err.size()
        began = time.monotonic()
        forge()
        forged_at = hub.out.wait_for(FORGED_LINE, start=mark)
        hub.out.wait_for(CONFLICT_LINE, start=forged_at, timeout=2 * RETRY + MARGIN + harness.DEFAULT_TIMEOUT)
        took = time.monotonic() - began
        self.assertLess(took, 2 * RETRY + MARGIN, "repaired only after %.1f s" % took)
        hub.out.wait_for(cr("hub") + MISSED, start=mark)
        self.assertIn(cr("hub") + DIFFERS, self.errors(hub, err_mark))

    def test_an_update_in_the_coordinators_name_is_repaired_within_two_retry_periods(self):
        hub = self.start_in_conflict()
        self.assert_repaired_within_two_retry_periods(hub, lambda: self.assertEqual(answers(run_send_tool(
            ["sync %s Coordinator update|resource|forged" % cr("hub")], self.naming)), [""]))

    def test_a_peers_own_propagation_is_repaired_within_two_retry_periods(self):
        # What a peer that learnt a live token could do: its own lock, update
        # and unlock, all accepted.
        hub = self.start_in_conflict()
        token = "peer.1.0123456789abcdef"
        self.assert_repaired_within_two_retry_periods(hub, lambda: self.assertEqual(answers(run_send_tool(
            ["sync %s Coordinator %s" % (cr("hub"), event)
             for event in ("lock|" + token, "update|resource|forged|" + token, "unlock|" + token)],
            self.naming)), ["", "", ""]))

    def test_a_repaired_representative_is_left_alone(self):
        hub = self.start_in_conflict()
        self.assert_repaired_within_two_retry_periods(hub, lambda: run_send_tool(
            ["sync %s Coordinator update|resource|forged" % cr("hub")], self.naming))
        mark, err_mark = hub.out.size(), hub.err.size()
        # A peer that knows no digest is asked with the hub's representative
        # every period: its questions count the periods that pass.
        peer = ForeignPeer(self.naming)
        self.addCleanup(peer.stop)
        peer.impersonate("uan:CRFDM:watch:1")
        peer.run("sync Coordinator uan:CRFDM:watch:1 register|uan:CRFDM:watch:1", r"answer \d+: .*\n")
        peer.out.wait_for("received uan:CRFDM:watch:1 Coordinator digest|resource\n", count=3,
                          timeout=10 * RETRY + harness.DEFAULT_TIMEOUT)
        self.assertEqual(hub.out.count(MISSED, mark), 0, hub.out.text()[mark:][-3000:])
        self.assertNotIn(DIFFERS, self.errors(hub, err_mark))

    def test_a_strangers_token_less_update_is_refused_before_during_and_after_the_first_propagation(self):
        # The representative learns from the answer to its registration that
        # its Coordinator sends tokens: no propagation has reached it yet,
        # and the refusal does not wait for one.
        hub = self.start_hub(COORDINATION_RETRY_MS=RETRY_MS)
        mark, err_mark = hub.out.size(), hub.err.size()
        forged = "sync %s %s update|resource|forged" % (cr("hub"), STRANGER)
        commands = [forged]
        for _ in range(20):
            commands += ["async %s - |setResource|conflict" % cr("hub"), forged]
        got = answers(run_send_tool(commands, self.naming))
        self.assertEqual(got, ["refused"] * 21)
        hub.out.wait_for(CONFLICT_LINE, start=mark)
        # The propagations are all in once a last one is.
        hub.run("send %s setResource|clear" % cr("hub"))
        hub.out.wait_for("Update state: resource Value: clear\n", start=mark)
        self.assertNotIn(FORGED_LINE, hub.out.text()[mark:])
        self.assertIn(cr("hub") + REFUSED, self.errors(hub, err_mark))

    def test_an_update_with_another_propagations_token_is_refused(self):
        hub = self.start_in_conflict()
        mark = hub.out.size()
        held, other = "peer.2.0123456789abcdef", "peer.3.0123456789abcdef"
        got = answers(run_send_tool(["sync %s Coordinator %s" % (cr("hub"), event) for event in (
            "lock|" + held, "update|resource|forged|" + other, "update|resource|forged", "unlock|" + held)],
            self.naming))
        self.assertEqual(got, ["", "refused", "refused", ""])
        hub.run("send %s setResource|clear" % cr("hub"))
        hub.out.wait_for("Update state: resource Value: clear\n", start=mark)
        self.assertNotIn(FORGED_LINE, hub.out.text()[mark:])

    def test_a_representative_that_knows_no_digest_is_not_repaired(self):
        # A peer written elsewhere answers the question with the empty
        # string: the Coordinator asks it every period, and leaves it be.
        hub = self.start_in_conflict()
        mark, err_mark = hub.out.size(), hub.err.size()
        peer = ForeignPeer(self.naming)
        self.addCleanup(peer.stop)
        foreign = "uan:CRFDM:foreign:1"
        peer.impersonate(foreign)
        peer.run("sync Coordinator %s register|%s" % (foreign, foreign), r"answer \d+: .*\n")
        question = "received %s Coordinator digest|resource\n" % foreign
        peer.out.wait_for(question, count=3, timeout=10 * RETRY + harness.DEFAULT_TIMEOUT)
        self.assertNotIn("received %s Coordinator lock" % foreign, peer.out.text())
        errors = self.errors(hub, err_mark)
        self.assertNotIn(DIFFERS, errors)
        self.assertNotIn(foreign, errors)
        self.assertEqual(hub.out.count(MISSED, mark), 0)


if __name__ == "__main__":
    unittest.main()
