#pragma once

#include <string>

// The text "tavrinctl status" prints for this platform: one block of
// readable lines, each "name: value", indented under its heading.
class StatusReport {
public:
  static std::string text();
};
