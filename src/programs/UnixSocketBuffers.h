#pragma once

namespace tavrin {

// Asks for a larger send buffer on socket when it is a Unix domain stream
// socket (UnixSocketBuffers.cpp says why); other sockets are left alone,
// and errno is left as it was.
void widenUnixSendBuffer(int socket);

}  // namespace tavrin
