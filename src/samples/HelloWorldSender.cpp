/*
 * Turns commands into a change of type, a greeting to the printer, or both. start greets in the
 * current type, so after startType2 it keeps greeting as type 2 until "one" arrives.
 */
#include "HelloWorldSender.h"

#include <tavrin/Output.h>

namespace tavrin::samples {

const char* const HelloWorldSender::kPrinter = "uan:HelloWorldPrinter:second:1";

HelloWorldSender::HelloWorldSender() {
  behavior.operations.push_back("start");
  behavior.operations.push_back("startType2");
  behavior.attributes["type"] = "1";
}

void HelloWorldSender::become(std::string state) {
  std::lock_guard<std::mutex> guard(pBecomeMutex);
  // Set before the base class runs; any state but "2" means type 1.
  behavior.attributes["type"] = state == "2" ? "2" : "1";
  Actor::become(state);
}

void HelloWorldSender::handle(std::string /*sender*/, std::string message) {
  Output::progress("Actor");
  if (message == "start") {
    sendHelloWorld();
  } else if (message == "startType2") {
    become("2");
    sendHelloWorld();
  } else if (message == "one") {
    become("1");
  } else if (message == "two") {
    become("2");
  }
}

void HelloWorldSender::sendHelloWorld() {
  Output::progress("HelloWorldSender actor sending a message...");
  send(kPrinter, "printHelloWorld");
}

}  // namespace tavrin::samples
