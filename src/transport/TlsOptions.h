#pragma once

#include <array>
#include <string>
#include <vector>

namespace tavrin {

// The platform's TLS settings. With a certificate authority and a
// certificate-and-key file the ORB listens only on TLS, accepts only peers
// whose certificate that authority signed, and opens no connection that is
// not TLS but the one to the Naming Service, which stays on plain TCP.
// Without them the ORB runs as before. Set once at start-up, before the ORB
// comes up; read only afterwards.
class TlsOptions {
public:
  struct Files {
    std::string authority;  // TLS_CA_FILE
    std::string key;        // TLS_KEY_FILE: certificate followed by its key
    std::string password;   // TLS_KEY_PASSWORD_FILE, or empty
  };

  // Reads and checks the files (the certificate must be signed by the
  // authority and name platformName, unless that is empty: a tool that is
  // no platform) and readies the TLS context for the ORB. Returns the first fault, a sentence naming its
  // file, or "" when TLS is set up or no file is named.
  static std::string enable(const Files& files, const std::string& platformName,
                            const std::string& namingService);
  static bool enabled();

  // The endpoint and transport rules of TLS, as rows of ORB_init's options
  // array; nothing when TLS is off (silenceDisabledTransport then). The rows
  // point at storage of this class.
  static void addOrbOptions(std::vector<std::array<const char*, 2>>& options);
  // Before ORB_init in a process without TLS: leaves the TLS transport's
  // notice that it is disabled out of the ORB's log, which is otherwise
  // written as before.
  static void silenceDisabledTransport();
  // After ORB_init: refuses, with a report, every connection this process
  // opens that is not TLS, but the one to the Naming Service.
  static void guardOutgoingConnections();
};

}  // namespace tavrin
