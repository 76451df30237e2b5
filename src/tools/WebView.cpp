/*
 * Runs civetweb for the view and answers each request in a static callback, which finds its
 * WebView again through the user data given to mg_start2. The callback settles the path, then the
 * method, and sends either the fixed page or the status document. That document is the one state
 * the server's threads share, kept behind a mutex with the time it was gathered. The server lives
 * as long as the object: serve starts it and the destructor stops it.
 */
#include "WebView.h"

#include <civetweb.h>

#include <cstring>

#include "WebPage.h"

namespace tavrin {

namespace {

// Headers of every answer: nothing cached, nothing sniffed, nothing framed.
void send(mg_connection* connection, int code, const char* reason, const char* type, const std::string& body,
          const char* extraHeaders = "") {
  mg_printf(connection,
            "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\nX-Frame-Options: DENY\r\n"
            "Content-Security-Policy: %s\r\n%sConnection: close\r\n\r\n",
            code, reason, type, body.size(), WebPage::contentSecurityPolicy().c_str(), extraHeaders);
  // The body goes by length rather than through the format, so a percent sign or a zero byte in it
  // arrives unchanged and matches Content-Length.
  mg_write(connection, body.data(), body.size());
}

// civetweb writes its own failures on standard error unless told otherwise;
// the view has nothing to add to what the client is told.
int keepQuiet(const mg_connection*, const char*) { return 1; }

}  // namespace

WebView::WebView(Gather gather) : gather(std::move(gather)) {}

WebView::~WebView() {
  // mg_stop waits for the server's threads, so none still uses the mutex or the document when the
  // members go. The context is null when the start failed.
  if (context != nullptr) mg_stop(context);
}

Expected<std::unique_ptr<WebView>> WebView::serve(const std::string& address, Gather gather) {
  mg_init_library(0);
  // On the heap before the start, because civetweb keeps this address; moving the pointer to the
  // caller leaves the object where it is.
  std::unique_ptr<WebView> view(new WebView(std::move(gather)));
  mg_callbacks callbacks{};
  callbacks.begin_request = &WebView::answer;
  callbacks.log_message = &keepQuiet;
  const std::string threads = std::to_string(kThreads), timeout = std::to_string(kRequestTimeoutMs);
  // No document root: nothing is served from files.
  const char* options[] = {"listening_ports",    address.c_str(), "num_threads", threads.c_str(),
                           "request_timeout_ms", timeout.c_str(), nullptr};
  mg_init_data init{&callbacks, view.get(), options};
  char reason[256] = "";
  mg_error_data error{nullptr, reason, sizeof reason};
  view->context = mg_start2(&init, &error);
  if (view->context == nullptr)
    return Failure{"the web view cannot listen on " + address +
                   (reason[0] != '\0' ? ": " + std::string(reason) : "")};
  return Expected<std::unique_ptr<WebView>>(std::move(view));
}

std::vector<int> WebView::ports() const {
  mg_server_port found[8];
  const int count = mg_get_server_ports(context, 8, found);
  std::vector<int> ports;
  for (int i = 0; i < count; ++i) ports.push_back(found[i].port);
  return ports;
}

std::string WebView::document() {
  // Requests that arrive during a gathering wait here, then find its result fresh and take it.
  const std::lock_guard<std::mutex> hold(gathering);
  const auto now = std::chrono::steady_clock::now();
  if (lastDocument.empty() || now - lastGathered >= kShared) {
    lastDocument = gather();
    // The clock is read again because gathering takes time: after one of 1500 ms, the earlier
    // reading would make the document look older than 500 ms at once, and each waiting request
    // would gather anew.
    lastGathered = std::chrono::steady_clock::now();
  }
  // The copy is made before the lock is released, so another thread cannot replace the text
  // meanwhile.
  return lastDocument;
}

int WebView::answer(mg_connection* connection) {
  auto* view = static_cast<WebView*>(mg_get_user_data(mg_get_context(connection)));
  const mg_request_info* request = mg_get_request_info(connection);
  const char* path = request->local_uri != nullptr ? request->local_uri : "";
  const bool known = std::strcmp(path, "/") == 0 || std::strcmp(path, WebPage::kStatusPath) == 0;
  // The path is judged first: POST to an unknown path gets 404, POST to / gets 405.
  if (!known) {
    send(connection, 404, "Not Found", "text/plain; charset=utf-8",
         "Not found: this server has / and " + std::string(WebPage::kStatusPath) + "\n");
  } else if (std::strcmp(request->request_method, "GET") != 0) {
    send(connection, 405, "Method Not Allowed", "text/plain; charset=utf-8", "Only GET is served\n",
         "Allow: GET\r\n");
  } else if (std::strcmp(path, "/") == 0) {
    send(connection, 200, "OK", "text/html; charset=utf-8", WebPage::html());
  } else {
    send(connection, 200, "OK", "application/json", view->document());
  }
  return 1;  // answered: civetweb adds nothing
}

}  // namespace tavrin
