#pragma once

#include "HelloWorldSenderRRFDM.h"

namespace tavrin::samples {

// The FDM representative of the role of Hello World senders of type 1.
class HelloWorldSenderType1RRFDM : public HelloWorldSenderRRFDM {
public:
  HelloWorldSenderType1RRFDM() : HelloWorldSenderRRFDM(1) {}
  ~HelloWorldSenderType1RRFDM() override = default;
};

}  // namespace tavrin::samples
