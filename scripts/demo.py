#!/usr/bin/env python3
"""Hello World across two platforms: starts omniNames on a free loopback port
with a temporary data directory, the sender's platform "first" and the
printer's platform "second", sends "start" to the sender and shows the
greeting arriving on "second". Stops everything it started."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import harness  # noqa: E402

def configured(file_name, naming):
    return harness.config_properties("hello-world/" + file_name, naming)


def main():
    naming = harness.NamingService().start()
    workdir = tempfile.mkdtemp(prefix="tavrin-demo-")
    platforms = []
    try:
        print("Naming Service on 127.0.0.1:%d (data in %s)" % (naming.port, naming.datadir))
        # The sender's platform hosts the coordinator, so it comes up first and
        # the printer platform's coordinator representative can register with it.
        first = harness.Platform(workdir, "first", configured("sender.properties", naming))
        platforms.append(first)
        first.ready()
        second = harness.Platform(workdir, "second", configured("second.properties", naming))
        platforms.append(second)
        second.ready()
        print("Both platforms are up. Sending \"start\" to uan:HelloWorldSender:first:1 ...")
        mark = second.out.size()
        first.run("send uan:HelloWorldSender:first:1 start")
        second.out.wait_for("Hello World!", start=mark, count=2)
        print("\n--- what the platform \"second\" printed for the greeting ---")
        print(second.out.text()[second.out.text().find("MessageManager received", mark):].strip())
        print("--- end ---\nThe greeting crossed the platforms through the coordination layer.")
        return 0
    finally:
        for platform in platforms:
            platform.stop()
        naming.cleanup()


if __name__ == "__main__":
    sys.exit(main())
