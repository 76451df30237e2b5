/*
 * Turns text commands into a many-pair timing run: a count message such as set20 picks how many
 * pairs, make creates the pings, start messages the first ones in the list, and show computes
 * durations. Finished pings report through the static record(), so show prints whatever the tables
 * hold at that moment. make has to come before start, which takes its targets from the list make
 * fills.
 */
#include "ConcurrentPing.h"

#include <algorithm>
#include <climits>

#include <tavrin/Output.h>

namespace tavrin::samples {

int ConcurrentPing::startTimes[ConcurrentPing::kSlots];
int ConcurrentPing::endTimes[ConcurrentPing::kSlots];

ConcurrentPing::ConcurrentPing() {
  behavior.operations = {"set", "make", "start", "show"};
  // INT_MAX and 0 are neutral for the min and max in show(), so a slot without a run cannot shift
  // the total. The tables are static, so constructing another instance clears them for all.
  std::fill(std::begin(startTimes), std::end(startTimes), INT_MAX);
  std::fill(std::begin(endTimes), std::end(endTimes), 0);
}

void ConcurrentPing::record(int pingId, std::time_t start, std::time_t end) {
  if (pingId < 1 || pingId > kSlots) return;
  startTimes[pingId - 1] = static_cast<int>(start);
  endTimes[pingId - 1] = static_cast<int>(end);
}

void ConcurrentPing::handle(std::string /*sender*/, std::string message) {
  static const std::pair<const char*, int> counts[] = {{"set1", 1},    {"set10", 10}, {"set20", 20},
                                                       {"set40", 40},  {"set60", 60}, {"set80", 80},
                                                       {"set100", 100}};
  // The largest count equals kSlots, which keeps the unchecked loops in show() inside the tables.
  // An unlisted message leaves number as it was.
  for (const auto& count : counts)
    if (message == count.first) number = count.second;
  if (message == "make") make();
  if (message == "start") startPairs();
  if (message == "show") show();
  Output::line("Actor count set to: " + std::to_string(number));
}

void ConcurrentPing::make() {
  Output::line("Creating ping actors...");
  std::vector<ActorName> made;
  for (int i = 0; i < kSlots; ++i) {
    const ActorName ping = create("PingActor");
    sendUnconstrained(ping.uan, "default");
    made.push_back(ping);
  }
  std::lock_guard<std::mutex> guard(pActorsMutex);
  actors.swap(made);
}

void ConcurrentPing::startPairs() {
  std::vector<std::string> pings;
  {
    std::lock_guard<std::mutex> guard(pActorsMutex);
    const std::size_t pairs = std::min(static_cast<std::size_t>(number), actors.size());
    for (std::size_t j = 0; j < pairs; ++j) pings.push_back(actors[j].uan);
  }
  // Sent without the lock: with local pongs a whole run nests in each send.
  for (const std::string& ping : pings) sendUnconstrained(ping, "start");
}

void ConcurrentPing::show() {
  const int pairs = number;
  int earliestStart = INT_MAX;
  int latestEnd = 0;
  for (int i = 0; i < pairs; ++i) {
    earliestStart = std::min(earliestStart, startTimes[i]);
    latestEnd = std::max(latestEnd, endTimes[i]);
  }
  for (int i = 0; i < pairs; ++i)
    Output::line("Pair " + std::to_string(i) + " Time: " + std::to_string(endTimes[i] - startTimes[i]));
  // Pairs running from 100 to 105 and from 102 to 109 show 5 and 7, with a total of 9.
  Output::line("Total time: " + std::to_string(latestEnd - earliestStart));
}

}  // namespace tavrin::samples
