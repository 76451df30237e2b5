#pragma once

#include <string>

namespace tavrin {

// The web view's one page: its HTML with the style and the script inside,
// nothing loaded from elsewhere. The script fetches /status.json every two
// seconds and draws it with text nodes only, so no name or state that a
// platform reports is ever read as markup.
class WebPage {
public:
  static const std::string& html();
  // Allows this page's own script and style, by their digests, and requests
  // to its own server only.
  static const std::string& contentSecurityPolicy();

  static constexpr const char* kStatusPath = "/status.json";
};

}  // namespace tavrin
