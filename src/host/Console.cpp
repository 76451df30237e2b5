/*
 * Reads operator commands line by line and hands them to the platform and the actor factory. run()
 * prompts, reads and filters a line, and passes it to execute(), which splits it into words and
 * acts on the first.
 */
#include "Console.h"

#include <vector>

#include "ActorFactory.h"
#include "ConsoleInput.h"
#include "OrvelPlatform.h"
#include "Output.h"
#include "Utility.h"

namespace tavrin {

const char* const Console::kHelpLine =
    "Commands: create <Type> | send <receiver> <message> | show | help | exit";

void Console::run(std::FILE* input) {
  char buffer[ConsoleInput::kLineBufferSize];
  for (;;) {
    Output::line("Please enter your choice:");
    if (!ConsoleInput::readLine(input, buffer)) return;
    const std::string command = ConsoleInput::filter(buffer);
    // Compared with the whole filtered line: "exit" followed by more words goes on to execute(),
    // which has no branch for it and writes nothing.
    if (command == "exit") return;
    execute(command);
  }
}

void Console::execute(const std::string& command) {
  // The command's lines leave together, before the next prompt.
  const Output::Batch batch;
  const std::vector<std::string> words = Utility::split(command);
  if (words.empty()) return;
  const std::string& verb = words[0];
  if (verb == "create") {
    if (words.size() >= 2) OrvelPlatform::Instance()->create(words[1]);
  } else if (verb == "send") {
    // With too few words nothing is sent and nothing is said, as for "create" without a type.
    if (words.size() >= 3) OrvelPlatform::Instance()->send(words[1], words[2]);
  } else if (verb == "show") {
    show();
  } else if (verb == "help") {
    Output::line(kHelpLine);
  }
}

void Console::show() {
  std::vector<ActorName> actors;
  ActorFactory::Instance()->listActors(actors);
  Output::line("Found actors: " + std::to_string(actors.size()));
  for (const ActorName& actor : actors) Output::line("  " + actor.uan);
}

}  // namespace tavrin
