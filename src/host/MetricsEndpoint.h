#pragma once

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <string>
#include <vector>

namespace tavrin {

// Serves the platform's counters (PlatformCounters) in Prometheus's text
// format at http://ADDRESS/metrics. They are read when a scrape asks, so
// the paths that count pay nothing for the endpoint.
class MetricsEndpoint : public prometheus::Collectable {
public:
  // Starts serving at address (HOST:PORT; port 0 takes a free port) for the
  // rest of the process, and says where on standard output; "" when it
  // serves, otherwise why it cannot.
  static std::string start(const std::string& address);

  // Requests served at once, and how long one may take to send its request
  // (or read its answer) before its connection is closed.
  static constexpr int kThreads = 64;
  static constexpr int kReadTimeoutMs = 500;

  std::vector<prometheus::MetricFamily> Collect() const override;

private:
  // What the system says of this process, read at each scrape.
  struct ProcessReading {
    double cpuSeconds = 0;
    double residentBytes = 0;
    double virtualBytes = 0;
    double openDescriptors = 0;
    double maxDescriptors = 0;
    double threads = 0;
    double startTimeSeconds = 0;
  };
  static ProcessReading readProcess();
  // Messages handled and handler time, by actor type (TypeCounters).
  static void addHandlerFamilies(std::vector<prometheus::MetricFamily>& families);
  // The process_* families Prometheus's clients export, and the build.
  static void addProcessFamilies(std::vector<prometheus::MetricFamily>& families);
};

}  // namespace tavrin
