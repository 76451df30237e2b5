/*
 * Serves the platform's counters to Prometheus over HTTP. start() opens the server and registers
 * one MetricsEndpoint with it; from then on each scrape calls Collect(), which builds the families
 * afresh from PlatformCounters and the current number of actor names. Nothing is cached between
 * scrapes.
 */
#include "MetricsEndpoint.h"

#include <prometheus/exposer.h>

#include <exception>
#include <limits>
#include <memory>

#include "Output.h"
#include "PlatformCounters.h"
#include "UANManager.h"

namespace {

prometheus::MetricType typeOf(PlatformCounters::Reading::Type type) {
  return type == PlatformCounters::Reading::Type::Counter ? prometheus::MetricType::Counter
                                                          : prometheus::MetricType::Gauge;
}

// The host of a HOST:PORT address, brackets and all for IPv6; a bare port
// is served on every interface.
std::string hostOf(const std::string& address) {
  const std::size_t colon = address.rfind(':');
  return colon == std::string::npos ? "0.0.0.0" : address.substr(0, colon);
}

}  // namespace

std::string MetricsEndpoint::start(const std::string& address) {
  // Both live as long as the process, which ends without destroying them.
  static std::unique_ptr<prometheus::Exposer> exposer;
  // The exposer keeps only a weak pointer to what is registered with it, so this static pointer is
  // what keeps the endpoint alive.
  static std::shared_ptr<MetricsEndpoint> endpoint;
  try {
    // The constructor throws when it cannot listen on the address. The failure goes back to the
    // caller as text, where "" means success.
    exposer = std::make_unique<prometheus::Exposer>(address, 1);
  } catch (const std::exception& failure) {
    return "the metrics address \"" + Output::excerpt(address) + "\" cannot be served: " + failure.what();
  }
  endpoint = std::make_shared<MetricsEndpoint>();
  exposer->RegisterCollectable(endpoint);
  // Asks the server for the port instead of taking it from the address, because port 0 lets the
  // system choose one.
  const std::vector<int> ports = exposer->GetListeningPorts();
  const std::string port = ports.empty() ? "?" : std::to_string(ports.front());
  Output::line("Metrics served at http://" + hostOf(address) + ":" + port + "/metrics");
  return "";
}

std::vector<prometheus::MetricFamily> MetricsEndpoint::Collect() const {
  std::vector<ActorName> actors;
  UANManager::Instance()->getActorNames(actors);
  std::vector<prometheus::MetricFamily> families;
  for (const PlatformCounters::Reading& reading : PlatformCounters::readings(actors.size())) {
    // A new family starts whenever the name changes, so readings of one family must follow each
    // other. Names a, a, b give two families, but a, b, a would give a twice.
    if (families.empty() || families.back().name != reading.family)
      families.push_back({reading.family, reading.help, typeOf(reading.type), {}});
    prometheus::ClientMetric metric;
    if (!reading.labelName.empty()) metric.label.push_back({reading.labelName, reading.labelValue});
    if (reading.type == PlatformCounters::Reading::Type::Counter) metric.counter.value = reading.value;
    else metric.gauge.value = reading.value;
    families.back().metric.push_back(std::move(metric));
  }
  const PlatformCounters::Histogram propagations = PlatformCounters::propagations();
  prometheus::ClientMetric histogram;
  histogram.histogram.sample_count = propagations.count;
  histogram.histogram.sample_sum = propagations.sumSeconds;
  // Counts and bounds are matched by index, so kPropagationBuckets needs at least as many entries
  // as cumulative. The counts go in unchanged, as Prometheus expects each bucket to include the
  // smaller ones.
  for (std::size_t i = 0; i < propagations.cumulative.size(); ++i)
    histogram.histogram.bucket.push_back({propagations.cumulative[i], PlatformCounters::kPropagationBuckets[i]});
  // The +Inf bucket holds every propagation.
  histogram.histogram.bucket.push_back({propagations.count, std::numeric_limits<double>::infinity()});
  families.push_back({propagations.family, propagations.help, prometheus::MetricType::Histogram, {histogram}});
  return families;
}
