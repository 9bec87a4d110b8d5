// The scanner of ":name" parameter markers on any statement text, and the
// parameter list built from it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/Params.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  const data::ParsedSql parsed = data::parseSql(sql);
  // A marker becomes one "?" and "::" one ":": the text never grows.
  if (parsed.text.size() > sql.size()) std::abort();
  if (parsed.names.size() > sql.size()) std::abort();
  data::TParameters params;
  const std::string text = params.assignFromSql(sql);
  if (text != parsed.text || static_cast<std::size_t>(params.Count()) != parsed.names.size()) std::abort();
  // Scanning again keeps what the parameters hold.
  params.assignFromSql(sql);
  return 0;
}
