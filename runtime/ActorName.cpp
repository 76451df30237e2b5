/*
 * A failed name has empty uan and type, and id -1.
 */
#include "ActorName.h"

ActorName ActorName::failed() {
  ActorName name;
  name.id = -1;
  return name;
}
