// The tavrin program: one platform per process.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "Console.h"
#include "OrvelPlatform.h"
#include "Output.h"

int main(int argc, char* argv[]) {
  const std::string propertyFileName = argc > 1 ? argv[1] : "properties.txt";
  OrvelPlatform::Instance()->startup(propertyFileName);

  Console console;
  console.run(stdin);

  // Nothing is shut down or unbound: the ORB's threads are still serving, so
  // the process ends here without running static destructors under them.
  Output::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}
