import unittest

from harness import PlatformTestCase


class ConsoleTest(PlatformTestCase):
    def test_startup_lines_in_order_for_a_file(self):
        platform = self.start_platform("p1", COORDINATOR_REPRESENTATIVE="CRFDM", ACTORS="PongActor")
        text = platform.out.text()
        order = ["Using platform name: p1", "Creating startup actors...",
                 "Creating the coordinator representative...", "ORB initialized.", "POA activated.",
                 "Name Service found.", "Naming context created.", "uan:CRFDM:p1:1 bound in Naming Service.",
                 "Creating actor PongActor...", "uan:PongActor:p1:1 bound in Naming Service.",
                 "Please enter your choice:"]
        positions = [text.find(item) for item in order]
        self.assertNotIn(-1, positions, text)
        self.assertEqual(positions, sorted(positions), text)

    def test_exit_with_blanks_does_not_end_and_end_of_input_ends_with_zero(self):
        platform = self.start_platform("p1")
        platform.run(" exit")
        platform.run("exit ")
        self.assertIsNone(platform.process.poll())
        platform.close_input()
        self.assertEqual(platform.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
