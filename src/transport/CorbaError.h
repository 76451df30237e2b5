#pragma once

#include <omniORB4/CORBA.h>

#include <string>

namespace tavrin {

// How the platform speaks of ORB failures.
class CorbaError {
public:
  // The exception in the ORB library's own words.
  static std::string describe(const CORBA::Exception& exception);
  // True when the exception says the object or its process is gone or cannot
  // be reached, so a reference to it is not worth keeping.
  static bool isUnreachable(const CORBA::Exception& exception);
  // isUnreachable, or no answer within the call timeout.
  static bool isUnanswered(const CORBA::Exception& exception);
  // True when the exception shows the name or its object gone for good: the
  // Naming Service has no such name, or the ORB says the object does not
  // exist.
  static bool isGone(const CORBA::Exception& exception);
  // False only when the request is known not to have reached the object (it
  // was never sent, or the ORB says it did not complete).
  static bool mayHaveArrived(const CORBA::Exception& exception);
  // The request reached no live object: the object or its process is gone
  // or refused the connection, and the ORB says nothing was done. Such a
  // request is safe to send again, to the reference the name leads to now.
  static bool reachedNoLiveObject(const CORBA::Exception& exception);

  // Runs an idempotent request (a Naming Service lookup or binding) and, when
  // the peer proves unreachable, once more: after a Naming Service restart the
  // first request still goes out on the dead server's connection.
  template <typename Request>
  static auto retryOnceIfUnreachable(Request request) -> decltype(request()) {
    try {
      return request();
    } catch (const CORBA::SystemException& exception) {
      if (!isUnreachable(exception)) throw;
    }
    return request();
  }
};

}  // namespace tavrin
