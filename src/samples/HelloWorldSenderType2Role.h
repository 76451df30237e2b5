#pragma once

#include "HelloWorldSenderRole.h"

namespace tavrin::samples {

// The role of Hello World senders of type 2.
class HelloWorldSenderType2Role : public HelloWorldSenderRole {
public:
  HelloWorldSenderType2Role() : HelloWorldSenderRole(2) {}
  ~HelloWorldSenderType2Role() override = default;
};

}  // namespace tavrin::samples
