#pragma once
#include <stdexcept>
#include <string>

namespace dbclient {

// A failing client call. what() is the text the user reads: the driver's
// description less trailing blanks, control characters and full stops; without
// one, the text for the return code; failing that, "OLE error %.8x" with the code.
// It never holds the connection's password.
class Error : public std::runtime_error {
 public:
  Error(const std::string& message, long code = 0, std::string sqlState = {})
      : std::runtime_error(message), code_(code), sqlState_(std::move(sqlState)) {}
  long code() const { return code_; }
  const std::string& sqlState() const { return sqlState_; }

 private:
  long code_;
  std::string sqlState_;
};

}  // namespace dbclient
