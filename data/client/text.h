#pragma once
// Text helpers of the database client.
#include <algorithm>
#include <cctype>
#include <string_view>

namespace dbclient {

// Equal but for the case of ASCII letters: names of keys, attributes, drivers,
// data sources and columns compare this way.
inline bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace dbclient
