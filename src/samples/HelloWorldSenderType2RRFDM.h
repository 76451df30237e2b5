#pragma once

#include "HelloWorldSenderRRFDM.h"

namespace tavrin::samples {

// The FDM representative of the role of Hello World senders of type 2.
class HelloWorldSenderType2RRFDM : public HelloWorldSenderRRFDM {
public:
  HelloWorldSenderType2RRFDM() : HelloWorldSenderRRFDM(2) {}
  ~HelloWorldSenderType2RRFDM() override = default;
};

}  // namespace tavrin::samples
