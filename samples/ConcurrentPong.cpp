#include "ConcurrentPong.h"

void ConcurrentPong::handle(std::string /*sender*/, std::string /*message*/) {}
