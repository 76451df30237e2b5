/*
 * Runs the operator's command loop: run prompts, reads a line, filters it and passes it to execute
 * until "exit" or the end of input. execute splits the text into words and calls the platform, or
 * show for the actor list; unknown verbs and commands with too few words do nothing.
 */
#include "Console.h"

#include <vector>

#include "ActorFactory.h"
#include "OrvelPlatform.h"
#include "Output.h"
#include "Utility.h"

namespace {

bool isCommandCharacter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ':' || c == '/' ||
         c == '|';
}

}  // namespace

std::string Console::filter(const char* line) {
  std::string command;
  // Stops at the first other character instead of skipping it: "create Foo;bar" becomes "create
  // Foo".
  for (const char* c = line; *c != '\0' && isCommandCharacter(static_cast<unsigned char>(*c)); ++c)
    command += *c;
  return command;
}

bool Console::readLine(std::FILE* input, char (&buffer)[kLineBufferSize]) {
  int length = 0;
  int c = 0;
  while ((c = std::getc(input)) != EOF && c != '\n') {
    // At most 254 characters are stored, leaving room for the terminator; the loop reads on so the
    // excess does not become the next command.
    if (length < kLineBufferSize - 1) buffer[length++] = static_cast<char>(c);
  }
  buffer[length] = '\0';
  // A last line without its line feed still counts as a line.
  return !(c == EOF && length == 0);
}

void Console::run(std::FILE* input) {
  char buffer[kLineBufferSize];
  for (;;) {
    Output::line("Please enter your choice:");
    if (!readLine(input, buffer)) return;
    const std::string command = filter(buffer);
    // Compared with the whole filtered line, so "exit " with a trailing blank does not end the
    // console.
    if (command == "exit") return;
    execute(command);
  }
}

void Console::execute(const std::string& command) {
  const std::vector<std::string> words = Utility::split(command);
  if (words.empty()) return;
  const std::string& verb = words[0];
  if (verb == "create") {
    if (words.size() >= 2) OrvelPlatform::Instance()->create(words[1]);
  } else if (verb == "send") {
    if (words.size() >= 3) OrvelPlatform::Instance()->send(words[1], words[2]);
  } else if (verb == "show") {
    show();
  }
}

void Console::show() {
  std::vector<ActorName> actors;
  ActorFactory::Instance()->listActors(actors);
  Output::line("Found actors: " + std::to_string(actors.size()));
  for (const ActorName& actor : actors) Output::line("  " + actor.uan);
}
