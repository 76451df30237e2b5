#include <gtest/gtest.h>

#include <cstdio>

#include "MessageManager.h"
#include "RecordingActor.h"
#include "Servants.h"

using namespace tavrin;

namespace {

// The message manager announces itself, and reports that no Naming Service
// can be reached, on first use; that happens here, before any test captures
// output.
class RuntimeEnvironment : public testing::Environment {
public:
  void SetUp() override {
    // The types the tests make by name: the platform's own and the samples.
    unit::registerTypes();
    unit::facadeAddress();
    // The process's ORB comes first, so the message manager (which names no
    // Naming Service here) finds it running rather than failing to start one.
    unit::orb();
    MessageManager::Instance();
    std::fflush(stdout);
  }
};

const testing::Environment* const runtimeEnvironment =
    testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

}  // namespace
