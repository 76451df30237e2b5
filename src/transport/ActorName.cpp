/*
 * Cuts the platform part out of a UAN, words the refusal of an overlong name and makes the failed
 * name, marked by id -1.
 */
#include "ActorName.h"

#include "Output.h"
#include "PlatformCounters.h"

namespace tavrin {

ActorName ActorName::failed() {
  ActorName name;
  name.id = -1;
  return name;
}

std::string ActorName::platformOf(const std::string& uan) {
  static const std::string prefix = "uan:";
  if (uan.compare(0, prefix.size(), prefix) != 0) return "";
  const std::size_t typeEnd = uan.find(':', prefix.size());
  const std::size_t idStart = uan.rfind(':');
  // For "uan:chat:p1:x:a" the result is "p1:x"; "uan:a:b" has one colon after the prefix, so both
  // searches meet there and it gives "".
  if (typeEnd == std::string::npos || idStart <= typeEnd) return "";
  return uan.substr(typeEnd + 1, idStart - typeEnd - 1);
}

std::string ActorName::tooLongToKeep(const std::string& name) {
  // Said for every name refused for its length, so counted here.
  PlatformCounters::refused(PlatformCounters::Refusal::Size);
  return "\"" + Output::excerpt(name) + "\": a UAN has at most " + std::to_string(kMaxUanBytes) + " bytes.";
}

}  // namespace tavrin
