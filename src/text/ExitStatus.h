#pragma once

namespace tavrin {

// How the tavrin program ends, in the sysexits(3) numbering where one fits.
struct ExitStatus {
  // "exit", the end of input, SIGTERM or SIGINT; --help, --version, and
  // --check-config on a usable file.
  static constexpr int kDone = 0;
  // The ORB or the Naming Service could not be brought up.
  static constexpr int kOrbDown = 1;
  // An unknown option, an option without its value or an extra argument.
  static constexpr int kUsage = 64;  // EX_USAGE
  // The properties file cannot be read.
  static constexpr int kNoInput = 66;  // EX_NOINPUT
  // Another platform of the same name answers in the Naming Service.
  static constexpr int kNameTaken = 69;  // EX_UNAVAILABLE
  // The configuration cannot start a platform; for --check-config, also a
  // start-up actor type that no platform knows.
  static constexpr int kConfig = 78;  // EX_CONFIG

  // The start of the line on standard error that says why the platform ends
  // before it serves.
  static constexpr const char* kCannotStart = "The platform cannot start: ";
};

}  // namespace tavrin
