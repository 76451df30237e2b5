#pragma once

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <string>
#include <vector>

// Serves the platform's counters (PlatformCounters) in Prometheus's text
// format at http://ADDRESS/metrics. They are read when a scrape asks, so
// the paths that count pay nothing for the endpoint.
class MetricsEndpoint : public prometheus::Collectable {
public:
  // Starts serving at address (HOST:PORT; port 0 takes a free port) for the
  // rest of the process, and says where on standard output; "" when it
  // serves, otherwise why it cannot.
  static std::string start(const std::string& address);

  std::vector<prometheus::MetricFamily> Collect() const override;
};
