#include "StateDigest.h"

#include <algorithm>

#include <openssl/sha.h>

namespace tavrin {

std::string StateDigest::of(const std::vector<std::string>& names, const ValueOf& valueOf) {
  // Each name and value is preceded by its length, so that no two lists of
  // states read as the same bytes, and an absent state is told from an
  // empty value.
  std::string bytes;
  const auto append = [&](const std::string& text) { bytes += std::to_string(text.size()) + ":" + text; };
  for (const std::string& name : names) {
    append(name);
    const std::optional<std::string> value = valueOf(name);
    if (value) {
      bytes += '=';
      append(*value);
    } else {
      bytes += '-';
    }
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < kDigits / 2; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xf];
  }
  return text;
}

bool StateDigest::isDigest(const std::string& answer) {
  return answer.size() == kDigits && std::all_of(answer.begin(), answer.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace tavrin
