#include <gtest/gtest.h>

#include "CorbaError.h"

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

}  // namespace
