/*
 * Publishes the platform's and the process's figures over HTTP, through a Prometheus exposer that
 * asks this collectable for them. start() checks the address, opens the server and registers the
 * one endpoint; from then on each scrape calls Collect() on a server thread. Collect() builds the
 * platform's families and the propagation histogram, then has two helpers append the families by
 * actor type and those of the process. The endpoint has no fields of its own, so scrapes that
 * overlap share only the sources they read.
 */
#include "MetricsEndpoint.h"

#include <prometheus/exposer.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>

#include "Output.h"
#include "PlatformCounters.h"
#include "PropertyReader.h"
#include "TypeCounters.h"
#include "UANManager.h"

namespace tavrin {

namespace {

// Whatever is not a Counter becomes a Gauge. Collect() makes the same choice when it stores the
// value, and the two must agree, because the text format writes the field that the family's type
// names.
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
  // The exposer holds its collectables by weak pointer, so this owner is what keeps the endpoint's
  // families in the answers; a local shared_ptr would drop them when start() returns.
  static std::shared_ptr<MetricsEndpoint> endpoint;
  const std::string problem = PropertyReader::metricsAddressProblem(address);
  if (!problem.empty()) return problem;
  try {
    // Several requests at once, each given kReadTimeoutMs for its reads and
    // writes: a client that sends half a request holds one thread for that
    // long, not the endpoint for ever.
    exposer = std::make_unique<prometheus::Exposer>(
        std::vector<std::string>{"listening_ports", address, "num_threads", std::to_string(kThreads),
                                 "request_timeout_ms", std::to_string(kReadTimeoutMs)});
  } catch (const std::exception& failure) {
    // The exposer's constructor throws when it cannot listen, for example on a port already in
    // use. The caller gets that as text, like a malformed address, and no endpoint is registered.
    return "the metrics address \"" + Output::excerpt(address) + "\" cannot be served: " + failure.what();
  }
  endpoint = std::make_shared<MetricsEndpoint>();
  // Registered without a path, which means the library's default, /metrics, the path that the
  // lines below announce.
  exposer->RegisterCollectable(endpoint);
  // Every address it listens on is said (the one asked for, its port
  // chosen when 0).
  for (const int port : exposer->GetListeningPorts())
    Output::line("Metrics served at http://" + hostOf(address) + ":" + std::to_string(port) + "/metrics");
  return "";
}

std::vector<prometheus::MetricFamily> MetricsEndpoint::Collect() const {
  std::vector<ActorName> actors;
  // The names are fetched for their number alone, which readings() takes.
  UANManager::Instance()->getActorNames(actors);
  std::vector<prometheus::MetricFamily> families;
  // Readings of one family have to come one after the other, as a new family starts whenever the
  // name differs from the last one. Names A, A, B give two families, with two metrics and one; A,
  // B, A would give A twice, which the text format does not allow.
  for (const PlatformCounters::Reading& reading : PlatformCounters::readings(actors.size())) {
    if (families.empty() || families.back().name != reading.family)
      families.push_back({reading.family, reading.help, typeOf(reading.type), {}});
    prometheus::ClientMetric metric;
    if (!reading.labelName.empty()) metric.label.push_back({reading.labelName, reading.labelValue});
    if (reading.type == PlatformCounters::Reading::Type::Counter)
      metric.counter.value = reading.value;
    else
      metric.gauge.value = reading.value;
    families.back().metric.push_back(std::move(metric));
  }
  // Prometheus buckets are cumulative, and so are these counts, which are copied without adding
  // up. Cumulative counts 2 and 5 with a total of 6 mean two propagations up to the first bound,
  // three between the bounds and one above the second. The index runs over both arrays, so
  // kPropagationBuckets needs a bound for each count.
  const PlatformCounters::Histogram propagations = PlatformCounters::propagations();
  prometheus::ClientMetric histogram;
  histogram.histogram.sample_count = propagations.count;
  histogram.histogram.sample_sum = propagations.sumSeconds;
  for (std::size_t i = 0; i < propagations.cumulative.size(); ++i)
    histogram.histogram.bucket.push_back(
        {propagations.cumulative[i], PlatformCounters::kPropagationBuckets[i]});
  // The +Inf bucket holds every propagation.
  histogram.histogram.bucket.push_back({propagations.count, std::numeric_limits<double>::infinity()});
  families.push_back(
      {propagations.family, propagations.help, prometheus::MetricType::Histogram, {histogram}});
  addHandlerFamilies(families);
  addProcessFamilies(families);
  return families;
}

// Fills two families side by side in one pass over the readings. Both take their count from the
// same reading, so within one scrape an actor type's counter equals its histogram's sample count.
void MetricsEndpoint::addHandlerFamilies(std::vector<prometheus::MetricFamily>& families) {
  prometheus::MetricFamily handled{"tavrin_messages_handled_total",
                                   "One-way messages whose handler ran, by actor type.",
                                   prometheus::MetricType::Counter,
                                   {}};
  prometheus::MetricFamily times{"tavrin_handler_duration_seconds",
                                 "How long each handler of a one-way message took, by actor type.",
                                 prometheus::MetricType::Histogram,
                                 {}};
  for (const TypeCounters::Reading& reading : TypeCounters::readings()) {
    prometheus::ClientMetric count;
    count.label.push_back({"type", reading.type});
    // A counter's value is a double, exact for whole numbers up to 2^53; the histogram's counts
    // stay integers.
    count.counter.value = static_cast<double>(reading.count);
    handled.metric.push_back(std::move(count));
    prometheus::ClientMetric histogram;
    histogram.label.push_back({"type", reading.type});
    histogram.histogram.sample_count = reading.count;
    histogram.histogram.sample_sum = reading.sumSeconds;
    for (std::size_t i = 0; i < reading.cumulative.size(); ++i)
      histogram.histogram.bucket.push_back({reading.cumulative[i], TypeCounters::kBuckets[i]});
    // The format requires the +Inf bucket to equal the sample count, so both are set from
    // reading.count.
    histogram.histogram.bucket.push_back({reading.count, std::numeric_limits<double>::infinity()});
    times.metric.push_back(std::move(histogram));
  }
  families.push_back(std::move(handled));
  families.push_back(std::move(times));
}

void MetricsEndpoint::addProcessFamilies(std::vector<prometheus::MetricFamily>& families) {
  // Adds a family with a single metric that has no label. Despite its name it serves counters too:
  // type decides which field gets the value.
  const auto gauge = [&](const char* name, const char* help, double value, prometheus::MetricType type) {
    prometheus::ClientMetric metric;
    if (type == prometheus::MetricType::Counter)
      metric.counter.value = value;
    else
      metric.gauge.value = value;
    families.push_back({name, help, type, {metric}});
  };
  // Read once, so that the families below describe the process at about the same moment.
  const ProcessReading process = readProcess();
  gauge("process_cpu_seconds_total", "User and system CPU time the process has used, in seconds.",
        process.cpuSeconds, prometheus::MetricType::Counter);
  gauge("process_resident_memory_bytes", "Resident memory of the process, in bytes.", process.residentBytes,
        prometheus::MetricType::Gauge);
  gauge("process_virtual_memory_bytes", "Virtual memory of the process, in bytes.", process.virtualBytes,
        prometheus::MetricType::Gauge);
  gauge("process_open_fds", "File descriptors the process has open.", process.openDescriptors,
        prometheus::MetricType::Gauge);
  gauge("process_max_fds", "The most file descriptors the process may open.", process.maxDescriptors,
        prometheus::MetricType::Gauge);
  gauge("process_threads", "Threads of the process.", process.threads, prometheus::MetricType::Gauge);
  gauge("process_start_time_seconds", "When the process started, in seconds since the Unix epoch.",
        process.startTimeSeconds, prometheus::MetricType::Gauge);
  // A metric's value can only be a number, so the version travels as a label on a constant 1.
  prometheus::ClientMetric build;
  build.label.push_back({"version", TAVRIN_VERSION});
  build.gauge.value = 1;
  families.push_back({"tavrin_build_info",
                      "The platform's version, as a label; the value is 1.",
                      prometheus::MetricType::Gauge,
                      {build}});
}

// A source that cannot be opened or queried does not fail the scrape: without /proc/self/stat, for
// instance, the figures taken from it keep the 0 that ProcessReading gives them.
MetricsEndpoint::ProcessReading MetricsEndpoint::readProcess() {
  ProcessReading reading;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which may hold blanks and ')'.
  const std::size_t end = text.rfind(')');
  if (end != std::string::npos) {
    // Skips the ')' and the blank after it, so the first word is the state: "42 (a) b) S 1" leaves
    // "S 1".
    std::istringstream fields(text.substr(end + 2));
    std::vector<std::string> field{std::istream_iterator<std::string>(fields),
                                   std::istream_iterator<std::string>()};
    // field[0] is the state (field 3 of stat); num_threads is 20,
    // starttime 22, vsize 23, rss 24.
    const auto at = [&](std::size_t statField) {
      // Takes the field numbers of the proc manual page, which count from 1: at(20) reads
      // field[17]. A field beyond the end of the line gives 0 instead of an access out of range.
      return statField - 3 < field.size() ? std::strtod(field[statField - 3].c_str(), nullptr) : 0.0;
    };
    reading.threads = at(20);
    reading.virtualBytes = at(23);
    // rss is counted in pages, unlike vsize, which is in bytes already: 1000 pages of 4096 bytes
    // are 4096000 bytes.
    reading.residentBytes = at(24) * static_cast<double>(sysconf(_SC_PAGESIZE));
    std::ifstream uptime("/proc/uptime");
    double upSeconds = 0;
    uptime >> upSeconds;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // starttime counts clock ticks since boot, so the time of boot is worked out first, as now
    // less the uptime. With now 1000000, an uptime of 5000 and 200000 ticks at 100 a second, the
    // start is 995000 + 2000 = 997000.
    reading.startTimeSeconds = static_cast<double>(now.tv_sec) - upSeconds + at(22) / ticks;
  }
  if (DIR* descriptors = opendir("/proc/self/fd")) {
    // Passes over "." and ".."; the other names in this folder are descriptor numbers.
    while (const dirent* entry = readdir(descriptors))
      if (entry->d_name[0] != '.') reading.openDescriptors += 1;
    closedir(descriptors);
    reading.openDescriptors -= 1;  // the one that reads the folder
  }
  // To the microsecond, where /proc counts clock ticks.
  rusage usage{};
  // The two microsecond parts may add up to more than a second, which the division carries over:
  // 1.7 s of user and 0.6 s of system time give 1 + 1300000 / 1e6 = 2.3.
  if (getrusage(RUSAGE_SELF, &usage) == 0)
    reading.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  rlimit limit{};
  // rlim_cur is the soft limit, the one at which opening a further descriptor fails; the hard
  // limit only bounds how far it can be raised.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) reading.maxDescriptors = static_cast<double>(limit.rlim_cur);
  return reading;
}

}  // namespace tavrin
