#pragma once

// Marks what the library shows to programs and plugins: the SDK's classes
// and functions. Everything else in the library is hidden, so an internal
// change breaks no plugin built before it.
#define TAVRIN_API __attribute__((visibility("default")))
