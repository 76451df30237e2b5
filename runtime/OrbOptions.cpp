#include "OrbOptions.h"

#include "Utility.h"

CORBA::ORB_ptr OrbOptions::initialise(const char* programName, const std::string& namingService,
                                      int callTimeoutMs) {
  char** argv = new char*[4]{Utility::stringToChar(programName), Utility::stringToChar("-ORBInitRef"),
                             Utility::stringToChar(namingService), nullptr};
  int argc = 3;
  CORBA::ORB_ptr orb =
      CORBA::ORB_init(argc, argv, "omniORB4", const_cast<const char*(*)[2]>(kTuning));
  // A hung peer costs one failed call, not a frozen caller.
  omniORB::setClientCallTimeout(static_cast<CORBA::ULong>(callTimeoutMs));
  return orb;
}
