/*
 * Finds the client diagnostics an exception carries by trying the two layer types that hold them,
 * and fills "%s" placeholders of message patterns.
 */
#include "data/errors.h"

namespace data {

const TClientDiagnostics* clientDiagnosticsOf(const std::exception& e) {
  if (const auto* ole = dynamic_cast<const EOleException*>(&e)) return &ole->Diagnostics();
  if (const auto* db = dynamic_cast<const EDatabaseError*>(&e)) return &db->Diagnostics();
  return nullptr;
}

std::string format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A "%s" with no argument left is copied unchanged, e.g. "Field '%s' not found" with "Id"
    // gives "Field 'Id' not found".
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace data
