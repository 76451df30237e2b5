/*
 * Turns ORB exceptions into text and sorts them by what they say about the peer.
 */
#include "CorbaError.h"

#include <omniORB4/streamOperators.h>

#include <sstream>

std::string CorbaError::describe(const CORBA::Exception& exception) {
  std::ostringstream text;
  text << exception;
  return text.str();
}

bool CorbaError::isUnreachable(const CORBA::Exception& exception) {
  return CORBA::TRANSIENT::_downcast(&exception) != nullptr ||
         CORBA::COMM_FAILURE::_downcast(&exception) != nullptr ||
         CORBA::OBJECT_NOT_EXIST::_downcast(&exception) != nullptr;
}

bool CorbaError::isUnanswered(const CORBA::Exception& exception) {
  // A timeout does not prove the object gone, so only this wider test counts it.
  return isUnreachable(exception) || CORBA::TIMEOUT::_downcast(&exception) != nullptr;
}
