#pragma once

#include "HelloWorldSenderRole.h"

namespace tavrin::samples {

// The role of Hello World senders of type 1.
class HelloWorldSenderType1Role : public HelloWorldSenderRole {
public:
  HelloWorldSenderType1Role() : HelloWorldSenderRole(1) {}
  ~HelloWorldSenderType1Role() override = default;
};

}  // namespace tavrin::samples
