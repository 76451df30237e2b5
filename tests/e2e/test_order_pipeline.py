"""The order pipeline (examples/orders), built against the installed SDK and
deployed on three installed platforms: a gateway, a validator and a
fulfiller. A valid order is fulfilled and an invalid one is not taken; a
failure downstream opens the breaker, which refuses the next order where the
gateway sends it, until the gateway's timer half-closes it and an order
closes it; the rate limit refuses what is beyond its rate. The example's own
unit tests pass on the installed test kit."""
import os
import unittest

import harness

GATEWAY = "uan:Gateway:gateway:1"
FULFILLER = "uan:Fulfiller:fulfiller:1"
# Long enough that an order sent right after the breaker opened meets it
# open on a loaded machine; the test waits for the half-open state.
COOL_DOWN_MS = 5000


class OrderPipelineTest(unittest.TestCase):

    def setUp(self):
        self.workdir, self.prefix, self.example = harness.installed_example("orders")
        self.naming = harness.NamingService()
        self.platforms = []
        self.addCleanup(self.naming.cleanup)
        self.naming.start()
        extra = {"gateway": "Gateway.coolDownMs %d\nOrdersRRFDM.windowMs 600000\n" % COOL_DOWN_MS,
                 "fulfiller": "Fulfiller.stock 20\n", "validator": ""}
        for name in ("gateway", "validator", "fulfiller"):
            with open(os.path.join(self.example, name + ".properties")) as f:
                text = f.read() + extra[name]
            path = os.path.join(self.example, "run-%s.properties" % name)
            with open(path, "w") as f:
                f.write(text)
            platform = harness.Platform(self.example, name, program=os.path.join(self.prefix, "bin", "tavrin"),
                                        args=["-n", self.naming.reference, path])
            self.addCleanup(platform.stop)
            self.platforms.append(platform)
            platform.ready()
        self.gateway, self.validator, self.fulfiller = self.platforms
        self.gateway.out.wait_for("%s joined the OrdersRole role.\n" % GATEWAY)

    def ctl(self, *args):
        return harness.run_checked([os.path.join(self.prefix, "bin", "tavrinctl"), "--naming-service",
                                    self.naming.reference] + list(args))

    def order(self, order_id, quantity):
        self.gateway.run("send %s order|%s|%d" % (GATEWAY, order_id, quantity))

    def breaker(self):
        return self.ctl("call", "OrdersRole", "breaker").strip()

    def wait_breaker(self, state, timeout=30):
        harness.wait_until(lambda: self.breaker() == state, timeout, "the breaker %s" % state)

    def test_a_valid_order_is_fulfilled_and_an_invalid_one_is_not_taken(self):
        self.order("A1", 3)
        self.fulfiller.out.wait_for("%s: order A1 sent, 17 left\n" % FULFILLER)
        self.gateway.out.wait_for("%s: order A1 fulfilled\n" % GATEWAY)
        self.order("A2", 0)
        self.gateway.out.wait_for("%s: order A2 not taken: the quantity is no positive number\n" % GATEWAY)

    def test_a_failure_opens_the_breaker_and_the_timer_half_closes_it(self):
        self.order("B1", 500)
        self.gateway.out.wait_for("%s: order B1 failed: the breaker opens\n" % GATEWAY)
        mark = self.fulfiller.out.size()
        self.order("B2", 1)
        # Refused on the gateway's side: the fulfiller never sees it.
        self.gateway.out.wait_for("%s: order B2 not sent: " % GATEWAY)
        self.assertIn("the breaker is open", self.gateway.out.text())
        self.wait_breaker("half")
        self.order("B3", 1)
        self.gateway.out.wait_for("%s: order B3 fulfilled\n" % GATEWAY)
        self.wait_breaker("closed")
        self.assertNotIn("order B2", self.fulfiller.out.text()[mark:])

    def test_the_rate_limit_refuses_orders_beyond_its_rate(self):
        self.ctl("call", "OrdersRole", "set|rate|2")
        for order_id in ("C1", "C2", "C3"):
            self.order(order_id, 1)
        self.gateway.out.wait_for("%s: order C3 not sent: " % GATEWAY)
        self.assertIn("the rate of 2 orders is spent", self.gateway.out.text())
        for order_id in ("C1", "C2"):
            self.gateway.out.wait_for("%s: order %s fulfilled\n" % (GATEWAY, order_id))

    def test_the_examples_unit_tests_pass_on_the_installed_test_kit(self):
        build = os.path.join(self.example, "build")
        listing = harness.run_checked(["ctest", "--test-dir", build, "-N"])
        self.assertIn("OrdersTest.AFailureOpensTheBreakerAndTheTimerHalfClosesIt", listing)
        harness.run_checked(["ctest", "--test-dir", build, "--output-on-failure", "--timeout", "120"])


if __name__ == "__main__":
    unittest.main()
