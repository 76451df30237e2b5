#include "ConcurrentPong.h"

namespace tavrin::samples {

void ConcurrentPong::handle(std::string /*sender*/, std::string /*message*/) {}

}  // namespace tavrin::samples
