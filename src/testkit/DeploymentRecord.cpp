/*
 * Gathers what the platform's threads report, each report under pMutex, and gives the test copies,
 * so a result stays unchanged while more arrives. Deliveries and refusals are grouped by receiver
 * in order of arrival; written text becomes lines in one list shared by both descriptors. A caller
 * takes lineCount before an operation and passes it to failureSince afterwards to get the error
 * lines completed in between.
 */
#include "DeploymentRecord.h"

#include <unistd.h>

namespace tavrin::testkit {

void Deployment::Record::delivered(const std::string& receiver, const std::string& sender,
                                   const std::string& message, bool synchronous) {
  const std::lock_guard<std::mutex> guard(pMutex);
  received[receiver].push_back({sender, message, synchronous});
}

void Deployment::Record::refused(const std::string& receiver, const std::string& sender,
                                 const std::string& message, const std::string& reason) {
  const std::lock_guard<std::mutex> guard(pMutex);
  refusals[receiver].push_back({sender, message, reason});
}

void Deployment::Record::wrote(int fd, const std::string& text) {
  const bool error = fd == STDERR_FILENO;
  const std::lock_guard<std::mutex> guard(pMutex);
  std::string& pending = unfinished[error ? 1 : 0];
  // A write of "a\nb" keeps the line "a" and leaves "b" pending; a later "c\n" to the same
  // descriptor completes it as "bc".
  pending += text;
  std::size_t start = 0;
  for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
    // Some lines are written with their line feed in front: no empty line
    // is kept for those.
    if (end > start) lines.push_back({pending.substr(start, end - start), error});
    start = end + 1;
  }
  pending.erase(0, start);
}

std::vector<Received> Deployment::Record::receivedBy(const std::string& uan) const {
  const std::lock_guard<std::mutex> guard(pMutex);
  // A name that received nothing gives an empty list and gains no entry in the map.
  const auto found = received.find(uan);
  return found == received.end() ? std::vector<Received>() : found->second;
}

std::vector<Refused> Deployment::Record::refusedTo(const std::string& uan) const {
  const std::lock_guard<std::mutex> guard(pMutex);
  const auto found = refusals.find(uan);
  return found == refusals.end() ? std::vector<Refused>() : found->second;
}

std::vector<std::string> Deployment::Record::allLines() const {
  const std::lock_guard<std::mutex> guard(pMutex);
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (const Line& line : lines) texts.push_back(line.text);
  return texts;
}

std::size_t Deployment::Record::lineCount() const {
  const std::lock_guard<std::mutex> guard(pMutex);
  return lines.size();
}

std::vector<std::string> Deployment::Record::errorsSince(std::size_t first) const {
  const std::lock_guard<std::mutex> guard(pMutex);
  std::vector<std::string> errors;
  // The index counts the lines of both descriptors, so the flag has to pick out the errors. It
  // stays valid because lines only grows.
  for (std::size_t i = first; i < lines.size(); ++i)
    if (lines[i].error) errors.push_back(lines[i].text);
  return errors;
}

Failure Deployment::Record::failureSince(std::size_t first, const std::string& fallback) const {
  // errorsSince takes pMutex, which is not recursive: holding it here as well would deadlock.
  std::string reason;
  for (const std::string& line : errorsSince(first)) reason += (reason.empty() ? "" : "\n") + line;
  return Failure{reason.empty() ? fallback : reason};
}

}  // namespace tavrin::testkit
