#pragma once

namespace tavrin {

// Asks for a larger send buffer on socket when it is a Unix domain stream
// socket (UnixSocketBuffers.cpp says why); other sockets are left alone.
void widenUnixSendBuffer(int socket);

}  // namespace tavrin
