/*
 * Carries out the printer's commands through perform(), whichever way they arrive: handle()
 * ignores a message perform() does not know, while handle_synch() returns the base class's answer
 * to it. The repeat commands set both a lasting flag and a note on the open delivery, and printing
 * prefers the note. Duty commands go through become().
 */
#include "HelloWorldPrinter.h"

#include <tavrin/Output.h>

namespace tavrin::samples {

namespace {
// What the printer notes in a delivery to it: "true" or "false".
const char* const kRepeat = "repeat";
}  // namespace

namespace {
const char* const kOffDuty = "offDuty";
// An attribute that no role definition has: a printer that carries it
// plays no role.
const char* const kDuty = "duty";
}  // namespace

HelloWorldPrinter::HelloWorldPrinter() {
  // Matches the operations registered for HelloWorldPrinterRole. offDuty and onDuty are understood
  // by perform() but not listed here.
  behavior.operations = {"printHelloWorld", "setRepeatTrue", "setRepeatFalse"};
}

void HelloWorldPrinter::become(std::string state) {
  std::lock_guard<std::mutex> guard(pBecomeMutex);
  if (state == kOffDuty) {
    behavior.attributes[kDuty] = "off";
  } else {
    behavior.attributes.erase(kDuty);
  }
  // Comes last so that the duty attribute is already changed when the base class runs.
  Actor::become(std::move(state));
}

void HelloWorldPrinter::handle(std::string /*sender*/, std::string message) {
  Output::progress("Actor");
  perform(message);
}

std::string HelloWorldPrinter::handle_synch(std::string sender, std::string message) {
  if (perform(message)) return "";
  return Actor::handle_synch(sender, message);
}

bool HelloWorldPrinter::perform(const std::string& message) {
  if (message == "printHelloWorld") {
    printHelloWorld();
  } else if (message == "setRepeatTrue") {
    setRepeat(true);
    Output::line(uan() + " : repeat set to true.");
  } else if (message == "setRepeatFalse") {
    setRepeat(false);
    Output::line(uan() + " : repeat set to false.");
  } else if (message == kOffDuty || message == "onDuty") {
    become(message);
  } else {
    return false;
  }
  return true;
}

void HelloWorldPrinter::setRepeat(bool value) {
  repeat = value;
  noteForThisMessage(kRepeat, value ? "true" : "false");
}

bool HelloWorldPrinter::repeatsNow() const {
  // With the flag true and a note of "false", the greeting is printed once.
  if (const std::optional<std::string> decided = decidedForThisMessage(kRepeat)) return *decided == "true";
  return repeat;
}

void HelloWorldPrinter::printHelloWorld() {
  const bool twice = repeatsNow();
  Output::line("Hello World!");
  if (twice) Output::line("Hello World!");
}

}  // namespace tavrin::samples
