#include "OrbOptions.h"

#include "OrvelPlatform.h"
#include "Utility.h"

CORBA::ORB_ptr OrbOptions::initialise(const char* programName) {
  char** argv = new char*[4]{Utility::stringToChar(programName), Utility::stringToChar("-ORBInitRef"),
                             Utility::stringToChar(OrvelPlatform::Instance()->getNamingService()),
                             nullptr};
  int argc = 3;
  static const char* options[][2] = {
      {"maxGIOPConnectionPerServer", kMaxConnectionsPerServer},
      // Idle connections stay open: closing them can lose a racing oneway.
      {"outConScanPeriod", "0"},
      {"inConScanPeriod", "0"},
      {"giopMaxMsgSize", "67108864"},
      {nullptr, nullptr},
  };
  CORBA::ORB_ptr orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
  // A hung peer costs one failed call, not a frozen caller.
  const int timeoutMs = OrvelPlatform::Instance()->getCallTimeoutMs();
  omniORB::setClientCallTimeout(static_cast<CORBA::ULong>(timeoutMs));
  return orb;
}
