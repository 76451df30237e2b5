/*
 * Obeys three text commands that print a greeting or set whether it is printed twice. Messages and
 * synchronous calls both go through perform, which reports whether it knew the command.
 */
#include "HelloWorldPrinter.h"

#include "Output.h"

HelloWorldPrinter::HelloWorldPrinter() {
  behavior.operations = {"printHelloWorld", "setRepeatTrue", "setRepeatFalse"};
}

void HelloWorldPrinter::handle(std::string /*sender*/, std::string message) {
  Output::line("Actor");
  perform(message);
}

std::string HelloWorldPrinter::handle_synch(std::string sender, std::string message) {
  // A command carried out answers with an empty string; other text is left to the base class.
  if (perform(message)) return "";
  return Actor::handle_synch(sender, message);
}

bool HelloWorldPrinter::perform(const std::string& message) {
  if (message == "printHelloWorld") {
    printHelloWorld();
  } else if (message == "setRepeatTrue") {
    repeat = true;
    Output::line(uan() + " : repeat set to true.");
  } else if (message == "setRepeatFalse") {
    repeat = false;
    Output::line(uan() + " : repeat set to false.");
  } else {
    return false;
  }
  return true;
}

void HelloWorldPrinter::printHelloWorld() {
  Output::line("Hello World!");
  if (repeat) Output::line("Hello World!");
}
