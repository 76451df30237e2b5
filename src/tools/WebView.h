#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tavrin/Expected.h>

struct mg_context;
struct mg_connection;

namespace tavrin {

// A small HTTP server (civetweb) for the deployment's view: GET / is the
// page (WebPage), GET /status.json the document it draws, gathered afresh
// for each refresh; every other path or method is refused. It stops when
// destroyed.
class WebView {
public:
  // Gives the document's text; called on the server's threads.
  using Gather = std::function<std::string()>;

  // Listens on address (HOST:PORT, port 0 for a free one).
  static Expected<std::unique_ptr<WebView>> serve(const std::string& address, Gather gather);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // The ports it listens on, in the order civetweb opened them.
  std::vector<int> ports() const;

  // Requests at once; each may wait for one gathering.
  static constexpr int kThreads = 4;
  // How long a client may take to send its request or read the answer.
  static constexpr int kRequestTimeoutMs = 10000;
  // Refreshes within this time of a gathering share it, so several pages
  // open at once do not ask every platform once each.
  static constexpr std::chrono::milliseconds kShared{500};

private:
  explicit WebView(Gather gather);
  static int answer(mg_connection* connection);
  std::string document();

  Gather gather;
  mg_context* context = nullptr;
  std::mutex gathering;  // held across a gathering, so that one runs at a time
  std::string lastDocument;
  std::chrono::steady_clock::time_point lastGathered;
};

}  // namespace tavrin
