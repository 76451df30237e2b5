#include "OrbOptions.h"

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "PeerIdentity.h"
#include "TlsOptions.h"
#include "Utility.h"

CORBA::ORB_ptr OrbOptions::initialise(const char* programName, const std::string& namingService,
                                      int callTimeoutMs, int maxMessageBytes) {
  char** argv = new char*[4]{Utility::stringToChar(programName), Utility::stringToChar("-ORBInitRef"),
                             Utility::stringToChar(namingService), nullptr};
  int argc = 3;
  // The tuning table's rows that no ORB<name> environment variable
  // overrides, then the message size limit, then the end pair; the ORB reads
  // them while it starts.
  const std::string maxMessage = std::to_string(maxMessageBytes);
  std::vector<std::array<const char*, 2>> options;
  for (const auto& option : kTuning)
    if (option[0] != nullptr && std::getenv(("ORB" + std::string(option[0])).c_str()) == nullptr)
      options.push_back({option[0], option[1]});
  options.push_back({"giopMaxMsgSize", maxMessage.c_str()});
  TlsOptions::addOrbOptions(options);
  options.push_back({nullptr, nullptr});
  CORBA::ORB_ptr orb = CORBA::ORB_init(argc, argv, "omniORB4",
                                       reinterpret_cast<const char*(*)[2]>(options.data()));
  TlsOptions::guardOutgoingConnections();
  PeerIdentity::guardOutgoingCalls();
  // A hung peer costs one failed call, not a frozen caller.
  omniORB::setClientCallTimeout(static_cast<CORBA::ULong>(callTimeoutMs));
  return orb;
}
