#pragma once
// A stored value as text that reads back to the value held: in the layout the files have
// (`usual`, three places or whole numbers) wherever that holds it, so those files stay as they
// were; a fraction a page, a controller or the host set beyond it is written out whole.
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

namespace exact_text {

inline std::string ExactOr(float v, const std::string& usual) {
  if (std::strtof(usual.c_str(), nullptr) == v) return usual;
  char text[128];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
  return r.ec == std::errc() ? std::string(text, r.ptr) : usual;
}

}  // namespace exact_text
