/*
 * Reduces free text to three weather words and keeps one value behind a mutex, copied in and out
 * so that no caller holds a reference to it.
 */
#include "HelloWorldWeather.h"

namespace tavrin::samples {

std::string HelloWorldWeather::normalise(const std::string& value) {
  return value == "good" || value == "bad" ? value : "normal";
}

std::string HelloWorldWeather::verdict(int senderType, const std::string& weather) {
  // set() stores text unchanged, so "fog" becomes "normal" here.
  return "Send Hello World Type " + std::to_string(senderType) + " in " + normalise(weather) + " weather.";
}

void HelloWorldWeather::set(const std::string& value) {
  std::lock_guard<std::mutex> guard(pMutex);
  weather = value;
}

std::string HelloWorldWeather::get() const {
  std::lock_guard<std::mutex> guard(pMutex);
  return weather;
}

}  // namespace tavrin::samples
