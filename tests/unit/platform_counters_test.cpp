/*
 * Checks PlatformCounters by differences: each test reads a value, makes one change and reads
 * again. The counters are shared by the whole process and may already hold what earlier tests
 * added, so absolute values are not compared. The number of actors is the exception, being passed
 * in by the reader.
 */
#include <gtest/gtest.h>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <string>
#include <vector>

#include "PlatformCounters.h"

using namespace tavrin;

// The counters that the status and the metrics endpoint both read.

namespace {

// Returns the first value whose family and label both match. If there is none, the test is marked
// as failed but goes on with -1.
double reading(const std::string& family, const std::string& labelValue) {
  for (const PlatformCounters::Reading& found : PlatformCounters::readings(0))
    if (found.family == family && found.labelValue == labelValue) return found.value;
  ADD_FAILURE() << "no reading " << family << " " << labelValue;
  return -1;
}

TEST(PlatformCounters, FailuresAreCountedByKind) {
  const struct {
    // A reference keeps the derived exception type. The temporaries in the table live as long as
    // the array, because it is initialised as an aggregate; giving this struct a constructor would
    // end that.
    const CORBA::Exception& exception;
    const char* kind;
  } cases[] = {
      {CORBA::TRANSIENT(), "unreachable"},    {CORBA::COMM_FAILURE(), "unreachable"},
      {CORBA::TIMEOUT(), "timeout"},          {CosNaming::NamingContext::NotFound(), "not_bound"},
      {CORBA::NO_PERMISSION(), "permission"}, {CORBA::MARSHAL(), "size"},
      {CORBA::BAD_PARAM(), "other"},
  };
  for (const auto& each : cases) {
    // Read anew for each row, since two rows share "unreachable" and the second starts from the
    // first one's count.
    const double before = reading("tavrin_call_failures_total", each.kind);
    PlatformCounters::failed(each.exception);
    EXPECT_EQ(before + 1, reading("tavrin_call_failures_total", each.kind)) << each.kind;
  }
}

TEST(PlatformCounters, APropagationFallsInTheBucketOfItsDuration) {
  const PlatformCounters::Histogram before = PlatformCounters::propagations();
  { const PlatformCounters::Propagation timed; }
  // Taken after the block above has closed, because the end of the timed object's life is what
  // records the duration.
  const PlatformCounters::Histogram after = PlatformCounters::propagations();
  EXPECT_EQ(before.count + 1, after.count);
  ASSERT_EQ(PlatformCounters::kPropagationBuckets.size(), after.cumulative.size());
  // Well under a second: every bucket from one second up counts it.
  EXPECT_EQ(before.cumulative.back() + 1, after.cumulative.back());
  // Buckets are cumulative, each including the shorter durations, so the counts can never fall
  // from one to the next.
  for (std::size_t i = 1; i < after.cumulative.size(); ++i)
    EXPECT_LE(after.cumulative[i - 1], after.cumulative[i]);
}

TEST(PlatformCounters, TheInFlightGaugeFollowsWhatIsAddedAndTakenAway) {
  const double before = reading("tavrin_in_flight_bytes", "");
  PlatformCounters::inFlight(4096);
  EXPECT_EQ(before + 4096, reading("tavrin_in_flight_bytes", ""));
  PlatformCounters::inFlight(-4096);
  EXPECT_EQ(before, reading("tavrin_in_flight_bytes", ""));
  // The argument of readings comes back as tavrin_actors; 7 is merely a value that is easy to
  // recognise.
  EXPECT_EQ(7, [] {
    for (const PlatformCounters::Reading& found : PlatformCounters::readings(7))
      if (found.family == "tavrin_actors") return found.value;
    return -1.0;
  }());
}

}  // namespace
