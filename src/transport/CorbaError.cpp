/*
 * Sorts CORBA exceptions by what they tell of the request and its target, using _downcast, which
 * gives null for an exception of another type.
 */
#include "CorbaError.h"

#include <omniORB4/streamOperators.h>
#include <omniORB4/Naming.hh>

#include <sstream>

namespace tavrin {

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
  return isUnreachable(exception) || CORBA::TIMEOUT::_downcast(&exception) != nullptr;
}

bool CorbaError::isGone(const CORBA::Exception& exception) {
  return CosNaming::NamingContext::NotFound::_downcast(&exception) != nullptr ||
         CORBA::OBJECT_NOT_EXIST::_downcast(&exception) != nullptr;
}

bool CorbaError::mayHaveArrived(const CORBA::Exception& exception) {
  // COMPLETED_MAYBE counts as arrived, because only COMPLETED_NO rules it out.
  const CORBA::SystemException* system = CORBA::SystemException::_downcast(&exception);
  // A user exception here is the Naming Service's: the request was never sent.
  return system != nullptr && system->completed() != CORBA::COMPLETED_NO;
}

bool CorbaError::reachedNoLiveObject(const CORBA::Exception& exception) {
  // A COMM_FAILURE with COMPLETED_MAYBE is unreachable but may have been carried out, so it gives
  // false; a TRANSIENT with COMPLETED_NO gives true.
  return isUnreachable(exception) && !mayHaveArrived(exception);
}

}  // namespace tavrin
