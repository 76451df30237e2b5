#include <gtest/gtest.h>

#include <omniORB4/Naming.hh>

#include "CorbaError.h"

using namespace tavrin;

namespace {

TEST(RetryOnceIfUnreachable, RepeatsOnlyAfterAnUnreachablePeer) {
  int calls = 0;
  EXPECT_EQ(7, CorbaError::retryOnceIfUnreachable([&] {
              if (++calls == 1) throw CORBA::COMM_FAILURE(0, CORBA::COMPLETED_MAYBE);
              return 7;
            }));
  EXPECT_EQ(2, calls);

  calls = 0;
  EXPECT_THROW(CorbaError::retryOnceIfUnreachable([&] {
                 ++calls;
                 throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
               }),
               CORBA::BAD_PARAM);
  EXPECT_EQ(1, calls);

  calls = 0;
  EXPECT_THROW(CorbaError::retryOnceIfUnreachable([&] {
                 ++calls;
                 throw CORBA::TRANSIENT(0, CORBA::COMPLETED_NO);
               }),
               CORBA::TRANSIENT);
  EXPECT_EQ(2, calls);
}

TEST(CorbaError, NamesTheUnreachableExceptionsAndDescribesInTheOrbsWords) {
  EXPECT_TRUE(CorbaError::isUnreachable(CORBA::TRANSIENT()));
  EXPECT_TRUE(CorbaError::isUnreachable(CORBA::COMM_FAILURE()));
  EXPECT_TRUE(CorbaError::isUnreachable(CORBA::OBJECT_NOT_EXIST()));
  EXPECT_FALSE(CorbaError::isUnreachable(CORBA::TIMEOUT()));
  EXPECT_FALSE(CorbaError::isUnreachable(CORBA::BAD_PARAM()));
  EXPECT_EQ("CORBA::TRANSIENT(0x0, CORBA::COMPLETED_NO)",
            CorbaError::describe(CORBA::TRANSIENT(0, CORBA::COMPLETED_NO)));
}

// What a caller that tries again learns from a failure: whether the name or
// its object is gone for good, and whether the request may have got there.
TEST(CorbaError, TellsWhatIsGoneAndWhatMayHaveArrived) {
  EXPECT_TRUE(CorbaError::isGone(CosNaming::NamingContext::NotFound()));
  EXPECT_TRUE(CorbaError::isGone(CORBA::OBJECT_NOT_EXIST()));
  // A refused connection or a timeout may be a platform that comes back.
  EXPECT_FALSE(CorbaError::isGone(CORBA::TRANSIENT()));
  EXPECT_FALSE(CorbaError::isGone(CORBA::TIMEOUT()));

  EXPECT_FALSE(CorbaError::mayHaveArrived(CosNaming::NamingContext::NotFound()));
  EXPECT_FALSE(CorbaError::mayHaveArrived(CORBA::TRANSIENT(0, CORBA::COMPLETED_NO)));
  EXPECT_TRUE(CorbaError::mayHaveArrived(CORBA::TRANSIENT(0, CORBA::COMPLETED_MAYBE)));
  EXPECT_TRUE(CorbaError::mayHaveArrived(CORBA::COMM_FAILURE(0, CORBA::COMPLETED_MAYBE)));
}

}  // namespace
