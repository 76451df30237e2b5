"""A platform that ends writes what waits on every thread, not only on the
thread that ends it: a console command whose lines wait in its batch while
the command waits for an upcall of the same actor is out in full when
SIGTERM ends the platform on the signal thread, before the signal's own
line, which stays the last."""
import os
import signal
import subprocess
import time
import unittest

import harness

PRINTER = "uan:HelloWorldPrinter:lone:1"
ROLE = "HelloWorldPrinterRole"


def thread_waits_on_a_lock(pid, tid):
    """Whether the thread tid of process pid sleeps in a futex wait (a mutex
    or condition variable), as the kernel tells."""
    try:
        with open("/proc/%d/task/%d/wchan" % (pid, tid)) as f:
            return "futex" in f.read()
    except OSError:
        return False


class EndingTest(harness.PlatformTestCase):

    def start_role_stand_in(self):
        """The test client in place of the printer's role, which the
        platform lacks: after "hold" it keeps the calls that reach it
        waiting."""
        environment = dict(os.environ, ORBendPoint=harness.LOOPBACK_ENDPOINT)
        tool = subprocess.Popen([harness.SEND_TOOL, self.naming.reference], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=environment)
        self.addCleanup(tool.wait, 30)
        self.addCleanup(tool.stdout.close)
        self.addCleanup(tool.stdin.close)
        out = harness.Stream(tool.stdout)
        tool.stdin.write(("impersonate %s\n" % ROLE).encode())
        tool.stdin.flush()
        out.wait_for("bound " + ROLE)
        return tool, out

    def test_sigterm_writes_the_lines_waiting_on_another_thread(self):
        # The printer joins its role at start, which is not bound yet; it
        # leaves it, at the stand-in, when it goes off duty.
        lone = self.start_platform("lone", ACTORS="HelloWorldPrinter")
        tool, role_out = self.start_role_stand_in()
        tool.stdin.write(b"hold\n")
        tool.stdin.flush()

        # An upcall takes the printer off duty; it holds the printer's role
        # change while its call to leave the role waits at the stand-in.
        leaving = subprocess.Popen([harness.CTL_TOOL, "--naming-service", self.naming.reference,
                                    "--timeout", "120000", "call", PRINTER, "offDuty"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(leaving.wait, 30)
        self.addCleanup(leaving.kill)
        role_out.wait_for("received %s %s leave|%s" % (ROLE, PRINTER, PRINTER))

        # The console's message prints "Actor" in the command's batch, then
        # waits for that role change: the line waits on the main thread.
        mark = lone.command("send %s onDuty" % PRINTER)
        pid = lone.process.pid
        deadline = time.monotonic() + harness.DEFAULT_TIMEOUT
        while not thread_waits_on_a_lock(pid, pid):
            self.assertLess(time.monotonic(), deadline, "the console did not come to wait")
            time.sleep(0.01)  # polling the thread's state, not synchronising on output

        lone.signal(signal.SIGTERM)
        self.assertEqual(lone.wait_ended(), 0)
        ending = lone.out.text()[mark:]
        # The delivery's lines and the printer's, then the signal's last (the
        # printer's role change may go on while the platform's actors leave
        # their roles, the stand-in's among them).
        self.assertTrue(ending.endswith("SIGTERM received: the platform ends.\n"), ending)
        self.assertIn("Message is being sent to the actor for processing...\nActor\n", ending)


if __name__ == "__main__":
    unittest.main()
