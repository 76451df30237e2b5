"""The metrics endpoint: a platform started with METRICS_ADDRESS (or
--metrics) serves Prometheus's text format, scraped here with a real HTTP
client; its counters move with the traffic the test sends and agree with
tavrinctl status, which reads the same counters. Port 0 takes a free port,
which the platform names on its "Metrics served at" line."""
import re
import socket
import subprocess
import time
import unittest
import urllib.request

import harness
from harness import CANNOT_START, PRINTER, SENDER, cr, greet_twice, hello_world_properties, registered

SERVED = re.compile(r"Metrics served at (http://127\.0\.0\.1:(\d+)/metrics)\n")
SAMPLE = re.compile(r"^([a-z_]+)(?:\{([^}]*)\})? (\S+)$")


def scrape(url):
    """The samples of one scrape, by name and labels."""
    with urllib.request.urlopen(url, timeout=harness.DEFAULT_TIMEOUT) as response:
        assert response.status == 200, response.status
        assert response.headers["Content-Type"].startswith("text/plain"), response.headers["Content-Type"]
        text = response.read().decode()
    samples = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        match = SAMPLE.match(line)
        assert match, "not a sample line: %r" % line
        samples[(match.group(1), match.group(2) or "")] = float(match.group(3))
    return samples


class MetricsTest(harness.PlatformTestCase):

    def start_hello_world(self):
        """first and second, each with an endpoint on a free port; returns
        them and their metrics URLs."""
        started = []
        for name, file_name in [("first", "sender.properties"), ("second", "second.properties")]:
            platform = harness.Platform(self.workdir, name, hello_world_properties(
                file_name, self.naming, METRICS_ADDRESS="127.0.0.1:0"))
            self.platforms.append(platform)
            end = platform.out.wait_for(SERVED)
            url = SERVED.findall(platform.out.text()[:end])[-1][0]
            started.append((platform.ready(), url))
        started[0][0].out.wait_for(registered("second"))
        return started

    def test_counters_move_with_the_traffic(self):
        (first, first_url), (second, second_url) = self.start_hello_world()
        before_first, before_second = scrape(first_url), scrape(second_url)
        greet_twice(first, second)
        after_first, after_second = scrape(first_url), scrape(second_url)

        def moved(before, after, name, labels=""):
            return after[(name, labels)] - before[(name, labels)]

        self.assertGreaterEqual(moved(before_first, after_first, "tavrin_messages_sent_total", 'where="remote"'), 1)
        self.assertGreaterEqual(moved(before_first, after_first, "tavrin_checks_total", 'side="sender"'), 1)
        self.assertGreaterEqual(
            moved(before_second, after_second, "tavrin_messages_received_total", 'where="remote"'), 1)
        self.assertGreaterEqual(moved(before_second, after_second, "tavrin_checks_total", 'side="receiver"'), 1)
        # The console's "start" is delivered locally on first.
        self.assertGreaterEqual(
            moved(before_first, after_first, "tavrin_messages_received_total", 'where="local"'), 1)
        self.assertEqual(after_second[("tavrin_actors", "")], 4)
        self.assertEqual(after_second[("tavrin_in_flight_bytes", "")], 0)

        # A resource change is one propagation of the coordinator, timed.
        propagations = after_first[("tavrin_propagation_duration_seconds_count", "")]
        first.run("send %s setResource|conflict" % cr("first"))
        second.out.wait_for("Update state: resource Value: conflict")
        later = scrape(first_url)
        self.assertGreaterEqual(later[("tavrin_propagation_duration_seconds_count", "")], propagations + 1)
        self.assertEqual(later[("tavrin_propagation_duration_seconds_bucket", 'le="+Inf"')],
                         later[("tavrin_propagation_duration_seconds_count", "")])

        # A message to a name that is not bound is a failure of its kind.
        first.run("send uan:Nobody:nowhere:1 hello")
        first.err.wait_for("No actor is bound under uan:Nobody:nowhere:1")
        failed = scrape(first_url)
        self.assertEqual(moved(later, failed, "tavrin_call_failures_total", 'kind="not_bound"'), 1)

        # tavrinctl status shows the very same counters.
        status = harness.run_ctl(["status", "second"], self.naming)
        self.assertEqual(status.returncode, 0, status.stderr)
        sent = re.search(r"messages received, remote: (\d+)", status.stdout).group(1)
        self.assertEqual(float(sent), scrape(second_url)[("tavrin_messages_received_total", 'where="remote"')])

    def test_what_operators_asked_for_parses_with_the_prometheus_client(self):
        from prometheus_client.parser import text_string_to_metric_families
        (first, first_url), (second, second_url) = self.start_hello_world()
        greet_twice(first, second)
        # A refusal by a check: the weather role refuses nothing, so a
        # message of a sender's whose check cannot be made is used instead.
        with urllib.request.urlopen(second_url, timeout=harness.DEFAULT_TIMEOUT) as response:
            families = {family.name: family for family in text_string_to_metric_families(response.read().decode())}
        samples = lambda name: [(sample.labels, sample.value) for sample in families[name].samples]
        handled = dict((labels["type"], value) for labels, value in samples("tavrin_messages_handled")
                       if "type" in labels)
        self.assertGreaterEqual(handled.get("HelloWorldPrinter", 0), 1, handled)
        histogram = families["tavrin_handler_duration_seconds"]
        self.assertEqual(histogram.type, "histogram")
        counts = [s for s in histogram.samples if s.name.endswith("_count") and s.labels["type"] == "HelloWorldPrinter"]
        self.assertEqual(counts[0].value, handled["HelloWorldPrinter"])
        # Labels are types and reasons, never actors or message texts.
        for family in families.values():
            for sample in family.samples:
                for value in sample.labels.values():
                    self.assertFalse(value.startswith("uan:"), (family.name, sample.labels))
        for name in ("process_cpu_seconds", "process_resident_memory_bytes", "process_open_fds",
                     "process_threads", "process_start_time_seconds"):
            self.assertIn(name, families)
            self.assertGreater(samples(name)[0][1], 0, name)
        self.assertEqual(samples("tavrin_build_info")[0][0]["version"],
                         subprocess.run([harness.TAVRIN, "--version"], capture_output=True, text=True).stdout.split()[1])
        self.assertIn("tavrin_orb_upcalls_in_progress", families)
        self.assertIn({"reason": "check"}, [labels for labels, _ in samples("tavrin_refusals")])
        self.assertIn({"reason": "not_bound"}, [labels for labels, _ in samples("tavrin_dead_letters")])

    def test_an_address_that_is_not_one_host_and_port_is_refused(self):
        for address in ("127.0.0.1:0,0", "127.0.0.1:0,127.0.0.1:0", "9464", "127.0.0.1:70000", "host:port"):
            with self.subTest(address=address):
                platform = harness.Platform(self.workdir, "badmetrics", hello_world_properties(
                    "second.properties", self.naming), args=None)
                self.platforms.append(platform)
                platform.stop()
                checked = subprocess.run([harness.TAVRIN, "--metrics", address, "--check-config", platform.path],
                                         capture_output=True, text=True, timeout=30)
                self.assertEqual(checked.returncode, 78, checked.stderr)
                self.assertIn("is not one HOST:PORT", checked.stderr)
                started = subprocess.run([harness.TAVRIN, "--metrics", address, platform.path],
                                         capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
                self.assertEqual(started.returncode, 78, started.stderr)
                self.assertIn(CANNOT_START + "the metrics address \"%s\" is not one HOST:PORT" % address,
                              started.stderr)

    def test_a_scrape_answers_beside_a_hundred_clients_that_send_half_a_request(self):
        platform = harness.Platform(self.workdir, "scraped", hello_world_properties(
            "second.properties", self.naming, METRICS_ADDRESS="127.0.0.1:0"))
        self.platforms.append(platform)
        end = platform.out.wait_for(SERVED)
        url, port = SERVED.findall(platform.out.text()[:end])[-1]
        platform.ready()
        slow = []
        self.addCleanup(lambda: [client.close() for client in slow])
        for _ in range(100):
            client = socket.create_connection(("127.0.0.1", int(port)), timeout=5)
            client.sendall(b"GET /metrics HTTP/1.1\r\nHost: 127.0")
            slow.append(client)
        began = time.monotonic()
        self.assertIn(("tavrin_actors", ""), scrape(url))
        self.assertLess(time.monotonic() - began, 1.0)

    def test_the_option_and_the_checked_settings(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            text = harness.properties(PLATFORM_NAME="m", NAMING_SERVICE=self.naming.reference,
                                      METRICS_ADDRESS="127.0.0.1:%d" % port)
            check = self.start_raw("check", text, args=["--check-config", "--metrics", "127.0.0.1:0",
                                                        self.workdir + "/check.properties"])
            self.assertEqual(check.wait_exit(), 0, check.err.text())
            check.out.wait_closed()
            self.assertIn("\nMETRICS_ADDRESS 127.0.0.1:0\n", check.out.text())

            # A port that is taken stops the start, naming the address.
            refused = self.start_raw("refused", text)
            self.assertEqual(refused.wait_exit(), 78)
            refused.err.wait_closed()
            self.assertIn(CANNOT_START + 'the metrics address "127.0.0.1:%d" cannot be served' % port,
                          refused.err.text())

            # The option wins over the file.
            served = self.start_raw("served", text, args=["--metrics", "127.0.0.1:0",
                                                          self.workdir + "/served.properties"])
            end = served.out.wait_for(SERVED)
            url = SERVED.findall(served.out.text()[:end])[-1][0]
            served.ready()
            self.assertEqual(scrape(url)[("tavrin_actors", "")], 0)


if __name__ == "__main__":
    unittest.main()
