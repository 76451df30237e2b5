"""tavrinctl's web view and status --json against a live three-platform
deployment: the Hello World sample on "first" (sender, sender roles and the
coordinator) and "second" (printer and its role), and "printer2", a second
printer platform with the printer role's representative but not the role.
The page is loaded in headless Chromium driven by Selenium: it shows the
platforms, their actors and roles, each role's representatives across
platforms with their state and lock holder, and the coordinator; marks a
platform that stops answering within one refresh; draws what platforms report
as text, never as markup; and loads nothing from outside its own server."""
import json
import re
import shutil
import signal
import subprocess
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

import harness
from harness import PRINTER, SENDER, cr, greet_twice, registered

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

OK, USAGE, UNREACHABLE = 0, 64, 69
PRINTER2 = "uan:HelloWorldPrinter:printer2:1"
PRINTER_ROLE = "HelloWorldPrinterRole"
PRINTER_RR = "HelloWorldPrinterRRFDM"
# Long enough that a lock taken by the test outlives it.
LEASE_MS = 60000
# Each status request may take this long: a stopped platform costs one.
TIMEOUT_MS = 1000
SERVING = re.compile(r"Serving the deployment's view on (http://127\.0\.0\.1:(\d+)/)\n")
# A platform name that is markup, bound by a peer that offers no status.
MARKUP_PLATFORM = "<em>markup<em>"
CHROMIUM = shutil.which("chromium")
CHROMEDRIVER = shutil.which("chromedriver")


def browser_missing():
    """Which of the packages that drive the browser are not installed."""
    missing = [package for package, present in (("chromium", CHROMIUM), ("chromium-driver", CHROMEDRIVER),
                                                ("python3-selenium", webdriver)) if not present]
    return "not installed: " + ", ".join(missing) if missing else None


def start_web(naming, address="127.0.0.1:0"):
    """tavrinctl web on address; returns (process, its stdout Stream, the
    view's URL) once it says where it listens."""
    command = [harness.CTL_TOOL, "--naming-service", naming.reference, "--timeout", str(TIMEOUT_MS),
               "web", address]
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = harness.Stream(process.stdout), harness.Stream(process.stderr)
    try:
        out.wait_for(SERVING)
    except AssertionError as failure:
        stop_web(process)
        raise AssertionError("%s\nstderr: %s" % (failure, err.text()))
    return process, out, SERVING.search(out.text()).group(1)


def stop_web(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    for pipe in (process.stdout, process.stderr):
        pipe.close()


class WebViewTest(harness.SharedPlatformsTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        lease = dict(LOCK_LEASE_MS=LEASE_MS)
        cls.first = cls.start("first", harness.hello_world_properties("sender.properties", cls.naming, **lease))
        cls.second = cls.start("second", harness.hello_world_properties("second.properties", cls.naming, **lease))
        cls.printer2 = cls.start("printer2", harness.hello_world_properties(
            "second.properties", cls.naming, drop=("ROLES",), PLATFORM_NAME="printer2", **lease))
        for name in ("second", "printer2"):
            cls.first.out.wait_for(registered(name))
        cls.second.out.wait_for("%s@printer2 has registered with role %s\n" % (PRINTER_RR, PRINTER_ROLE))
        # The printer role's level is set, and reaches both representatives.
        greet_twice(cls.first, cls.second)
        cls.printer2.out.wait_for("QoSLevel set to high\n")
        cls.web, cls.web_out, cls.url = start_web(cls.naming)
        cls.addClassCleanup(stop_web, cls.web)
        cls.driver = None

    @classmethod
    def browser(cls):
        """The headless Chromium of the class, started on first use."""
        missing = browser_missing()
        if missing:
            raise unittest.SkipTest("the page is tested in Chromium through Selenium, " + missing)
        if cls.driver is None:
            options = webdriver.ChromeOptions()
            options.binary_location = CHROMIUM
            for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                             "--no-first-run", "--disable-extensions", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync"):
                options.add_argument(argument)
            options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
            cls.driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
            cls.addClassCleanup(cls.driver.quit)
        return cls.driver

    def load(self):
        """The page, once it has drawn the deployment."""
        driver = self.browser()
        driver.get(self.url)
        self.wait(lambda: len(self.read("article.platform")) >= 3, "the page shows no three platforms")
        return driver

    def wait(self, condition, message=""):
        return WebDriverWait(self.driver, harness.DEFAULT_TIMEOUT, poll_frequency=0.1).until(
            lambda driver: condition(), message)

    def read(self, selector):
        """The text and attributes of every element that matches selector,
        read in one script: the page redraws itself on each refresh, and a
        script runs between two redraws, never during one."""
        return self.driver.execute_script(
            "return Array.from(document.querySelectorAll(arguments[0])).map(element => Object.assign("
            "Object.fromEntries(Array.from(element.attributes).map(a => [a.name, a.value])),"
            " {text: element.innerText}))", selector)

    def one(self, selector):
        found = self.read(selector)
        self.assertEqual(len(found), 1, "%s matches %d elements" % (selector, len(found)))
        return found[0]

    @staticmethod
    def card(platform):
        return "article.platform[data-platform='%s']" % platform

    @staticmethod
    def row(representative, platform):
        return "tr[data-representative='%s'][data-platform='%s']" % (representative, platform)

    def state_of(self, platform):
        found = self.read(self.card(platform))
        return found[0]["data-state"] if found else None

    def refreshes(self):
        return int(self.one("body")["data-refreshes"])

    def lock_representative(self, platform):
        """A peer's lone lock on the coordinator representative of platform,
        let go when the test ends."""
        locked = harness.run_send_tool(["sync %s Coordinator lock|peer.1" % cr(platform)], self.naming)
        self.assertEqual(locked.stdout.decode(), "answer 0: \n", locked.stderr.decode())
        self.addCleanup(harness.run_send_tool, ["sync %s Coordinator unlock|peer.1" % cr(platform)], self.naming)

    def test_status_json_is_one_document_of_the_deployment(self):
        result = harness.run_ctl(["status", "--json"], self.naming)
        self.assertEqual(result.returncode, OK, result.stderr)
        document = json.loads(result.stdout)
        platforms = {platform["name"]: platform for platform in document["platforms"]}
        self.assertEqual(sorted(platforms), ["first", "printer2", "second"])
        self.assertTrue(all(platform["answers"] for platform in platforms.values()), platforms)
        self.assertIn({"uan": SENDER, "role": "HelloWorldSenderType1Role"}, platforms["first"]["actors"])
        self.assertIn("PLATFORM_NAME printer2", platforms["printer2"]["settings"])
        self.assertGreaterEqual(platforms["second"]["counters"]["messages received, remote"], 1)

        roles = {role["name"]: role for role in document["roles"]}
        printer_role = roles[PRINTER_ROLE]
        self.assertEqual(printer_role["platform"], "second")
        self.assertEqual(sorted(printer_role["members"]), sorted([PRINTER, PRINTER2]))
        self.assertEqual(printer_role["state"], {"qosLevel": "high"})
        self.assertEqual(sorted((r["platform"], r["uan"], r["lock"]["holder"], r["state"]["qosLevel"])
                                for r in printer_role["representatives"]),
                         [("printer2", PRINTER_RR, "none", "high"), ("second", PRINTER_RR, "none", "high")])

        coordinator = document["coordinator"]
        self.assertEqual((coordinator["uan"], coordinator["platform"]), ("Coordinator", "first"))
        self.assertEqual(sorted(coordinator["registered"]), sorted(cr(name) for name in ("first", "second", "printer2")))
        self.assertEqual(sorted((r["platform"], r["uan"]) for r in coordinator["representatives"]),
                         [(name, cr(name)) for name in ("first", "printer2", "second")])

        # The page's data is the same document.
        with urllib.request.urlopen(self.url + "status.json", timeout=harness.DEFAULT_TIMEOUT) as response:
            self.assertEqual(response.headers.get_content_type(), "application/json")
            served = json.loads(response.read())
        self.assertEqual(sorted(served), sorted(document))
        self.assertEqual(served["roles"], document["roles"])

        # One platform named: its entry, and the deployment's parts it holds.
        only = json.loads(harness.run_ctl(["status", "--json", "printer2"], self.naming).stdout)
        self.assertEqual([platform["name"] for platform in only["platforms"]], ["printer2"])
        self.assertEqual([r["platform"] for r in only["roles"][0]["representatives"]], ["printer2"])
        self.assertIsNone(only["roles"][0]["platform"])

    def test_the_page_shows_the_deployment(self):
        self.lock_representative("second")
        self.load()
        self.assertEqual(sorted(card["data-platform"] for card in self.read("article.platform")),
                         ["first", "printer2", "second"])
        for name in ("first", "printer2", "second"):
            self.assertEqual(self.state_of(name), "answers")
        sender = self.one("%s tr[data-actor='%s']" % (self.card("first"), SENDER))
        self.assertEqual(sender["text"].split(), [SENDER, "HelloWorldSenderType1Role"])

        role = "article.role[data-role='%s']" % PRINTER_ROLE
        self.assertIn("on second", self.one(role)["text"])
        self.assertEqual(self.one(role + " .members")["text"], "members: %s, %s" % (PRINTER, PRINTER2))
        far = self.row(PRINTER_RR, "printer2")
        self.assertEqual(self.one(role + " " + far + " .state")["text"], "qosLevel=high")
        self.assertEqual(self.one(role + " " + far + " .lock")["text"], "free")

        self.assertEqual(self.one("#coordinator .where")["text"], "first")
        self.assertIn("Coordinator on first", self.one("#coordinator")["text"])
        # The lock taken for a peer shows with its holder, from the first
        # refresh that gathers after it (one may share an earlier gathering).
        held = "#coordinator %s .lock" % self.row(cr("second"), "second")
        self.wait(lambda: self.one(held)["data-holder"] == "owner", "the lock is not shown held")
        self.assertRegex(self.one(held)["text"],
                         r"^held by an owner \(propagation [0-9a-f]{8}, lease left \d+ ms\)$")
        self.assertEqual(self.one("#coordinator %s .lock" % self.row(cr("first"), "first"))["text"], "free")

    def test_a_stopped_platform_is_marked_within_one_refresh(self):
        self.load()
        self.printer2.signal(signal.SIGSTOP)
        self.addCleanup(self.printer2.resume)
        harness.wait_stopped(self.printer2)
        before = self.refreshes()
        self.wait(lambda: self.state_of("printer2") == "no-answer", "printer2 is not marked as not answering")
        card = self.one(self.card("printer2"))
        # The refresh under way when it stopped may have asked it earlier;
        # the next one marks it.
        self.assertLessEqual(int(card["data-since-refresh"]), before + 2)
        self.assertIn("down", card["class"].split())
        self.assertIn("does not answer", card["text"])
        self.assertIn("did not answer in time", self.one(self.card("printer2") + " .problem")["text"])
        for name in ("first", "second"):
            self.assertEqual(self.state_of(name), "answers")
        self.assertIn("1 not answering", self.one("#summary")["text"])
        # What it registered elsewhere shows as not known, not as gone.
        role = "article.role[data-role='%s']" % PRINTER_ROLE
        unseen = self.one("%s tr[data-registered='%s@printer2']" % (role, PRINTER_RR))
        self.assertIn("not known: its platform does not answer", unseen["text"])
        self.assertEqual(self.read(role + " tr[data-platform='printer2']"), [])
        self.one("#coordinator tr[data-registered='%s']" % cr("printer2"))

        # status --json says the same, with the status of status.
        result = harness.run_ctl(["--timeout", str(TIMEOUT_MS), "status", "--json"], self.naming)
        self.assertEqual(result.returncode, UNREACHABLE, result.stderr)
        self.assertIn("tavrinctl: status failed: the platform printer2 cannot be reached", result.stderr)
        stopped = {p["name"]: p for p in json.loads(result.stdout)["platforms"]}["printer2"]
        self.assertEqual((stopped["answers"], stopped["state"]), (False, "no-answer"))
        self.printer2.resume()
        self.wait(lambda: self.state_of("printer2") == "answers", "printer2 is not shown answering again")

    def test_hung_platforms_cost_one_timeout_together(self):
        slow_ms = 3000
        for platform in (self.second, self.printer2):
            platform.signal(signal.SIGSTOP)
            self.addCleanup(platform.resume)
            harness.wait_stopped(platform)
        started = time.monotonic()
        result = harness.run_ctl(["--timeout", str(slow_ms), "status", "--json"], self.naming)
        elapsed = time.monotonic() - started
        self.assertEqual(result.returncode, UNREACHABLE, result.stderr)
        states = {p["name"]: p["state"] for p in json.loads(result.stdout)["platforms"]}
        self.assertEqual(states, {"first": "answers", "second": "no-answer", "printer2": "no-answer"})
        # Asked one after the other, they would cost two timeouts.
        self.assertLess(elapsed, 2 * slow_ms / 1000 - 0.5)
        for platform in (self.second, self.printer2):
            platform.resume()
        deadline = time.monotonic() + harness.DEFAULT_TIMEOUT
        while harness.run_ctl(["status"], self.naming).returncode != OK:
            self.assertLess(time.monotonic(), deadline, "the platforms do not answer again")

    def test_what_platforms_report_is_drawn_as_text(self):
        peer = harness.SendToolPeer(self.naming, "UTF-8", "utf-8")
        # Its binding goes once it has ended, so the other tests see three platforms.
        self.addCleanup(harness.run_ctl, ["prune"], self.naming)
        self.addCleanup(peer.stop)
        peer.impersonate("uan:Old:%s:1" % MARKUP_PLATFORM)
        self.load()
        marked = "article.platform[data-state='no-status']"
        self.wait(lambda: self.read(marked), "the platform without status is not shown")
        card = self.one(marked)
        self.assertEqual(card["data-platform"], MARKUP_PLATFORM)
        self.assertIn(MARKUP_PLATFORM, card["text"])
        self.assertEqual(self.read("em"), [])

    def test_nothing_comes_from_outside_the_page(self):
        driver = self.load()
        first = self.refreshes()
        self.wait(lambda: self.refreshes() > first, "the page does not refresh")
        origin = self.url.rstrip("/")
        resources = driver.execute_script(
            "return performance.getEntriesByType('resource').map(entry => entry.name)")
        self.assertIn(origin + "/status.json", resources)
        self.assertEqual([name for name in resources if not name.startswith(origin + "/")], [])
        # The page's own script and style run under its policy: nothing was refused.
        refused = [entry for entry in driver.get_log("browser")
                   if entry["level"] == "SEVERE" and "favicon.ico" not in entry["message"]]
        self.assertEqual(refused, [])

        with urllib.request.urlopen(self.url, timeout=harness.DEFAULT_TIMEOUT) as response:
            page = response.read().decode()
            policy = response.headers["Content-Security-Policy"]
        self.assertEqual(re.findall(r"\b(?:src|href)\s*=", page), [])
        self.assertNotRegex(page, r"https?:|//[a-z]")
        self.assertIn("default-src 'none'", policy)
        self.assertIn("connect-src 'self'", policy)

    def test_only_get_of_its_paths(self):
        for path, method, code in (("", "POST", 405), ("status.json", "PUT", 405), ("index.html", "GET", 404),
                                   ("status.json/more", "GET", 404), ("..%2f..%2fetc%2fpasswd", "GET", 404)):
            with self.subTest(path=path, method=method):
                request = urllib.request.Request(self.url + path, method=method, data=b"" if method != "GET" else None)
                with self.assertRaises(urllib.error.HTTPError) as raised:
                    urllib.request.urlopen(request, timeout=harness.DEFAULT_TIMEOUT)
                self.assertEqual(raised.exception.code, code)
                if code == 405:
                    self.assertEqual(raised.exception.headers["Allow"], "GET")
                raised.exception.close()
        with urllib.request.urlopen(self.url, timeout=harness.DEFAULT_TIMEOUT) as response:
            self.assertEqual(response.headers.get_content_type(), "text/html")

    def test_a_malformed_address_is_a_usage_error(self):
        for args in (["web"], ["web", "8080"], ["web", "localhost"], ["web", "127.0.0.1:65536"],
                     ["web", "127.0.0.1:80:80"], ["web", "127.0.0.1:1", "extra"], ["--json", "list"]):
            with self.subTest(args=args):
                result = harness.run_ctl(args, self.naming)
                self.assertEqual(result.returncode, USAGE, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_an_address_it_cannot_listen_on_is_refused(self):
        taken = "127.0.0.1:%d" % urllib.parse.urlsplit(self.url).port
        result = harness.run_ctl(["web", taken], self.naming)
        self.assertEqual(result.returncode, UNREACHABLE, result.stderr)
        self.assertIn("tavrinctl: the web view cannot listen on %s" % taken, result.stderr)
        self.assertEqual(result.stdout, "")

    def test_the_view_ends_on_sigint_and_sigterm(self):
        for sig, name in ((signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM")):
            with self.subTest(signal=name):
                process, out, url = start_web(self.naming)
                self.addCleanup(stop_web, process)
                self.assertNotEqual(urllib.parse.urlsplit(url).port, 0)
                with urllib.request.urlopen(url + "status.json", timeout=harness.DEFAULT_TIMEOUT) as response:
                    self.assertEqual(len(json.loads(response.read())["platforms"]), 3)
                process.send_signal(sig)
                self.assertEqual(process.wait(harness.DEFAULT_TIMEOUT), OK)
                out.wait_closed()
                self.assertTrue(out.text().endswith("%s received: the view ends.\n" % name), out.text())


if __name__ == "__main__":
    unittest.main()
