#pragma once
// Errors of the record-set layer.
#include <stdexcept>
#include <string>
#include <string_view>

namespace data {

// An error raised by the layer itself. When the raising object has a name the
// message reads "name: message".
class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
  EDatabaseError(std::string_view componentName, std::string_view message)
      : std::runtime_error(compose(componentName, message)) {}

  static std::string compose(std::string_view componentName, std::string_view message) {
    if (componentName.empty()) return std::string(message);
    std::string s(componentName);
    s += ": ";
    s += message;
    return s;
  }
};

// A failing call of the database client, with the client's message.
class EOleException : public std::runtime_error {
 public:
  explicit EOleException(const std::string& message, long code = 0)
      : std::runtime_error(message), code_(code) {}
  long code() const { return code_; }

 private:
  long code_;
};

// Work that the user stopped (a cancelled fetch): the program shows no error
// box for it.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

// Message texts of the layer, in the wording the users know.
namespace msg {
inline constexpr const char* DataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* DataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* DataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* MissingProperty = "Missing %s property";
inline constexpr const char* NoResultSet = "CommandText does not return a result set";
inline constexpr const char* RecordNotFound = "Record not found";
inline constexpr const char* FieldNotFound = "Field '%s' not found";
inline constexpr const char* ParameterNotFound = "Parameter '%s' not found";
inline constexpr const char* FieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* InvalidFieldSize = "Invalid field size";
inline constexpr const char* BookmarksRequired =
    "Dataset does not support bookmarks, which are required for multi-record data controls";
inline constexpr const char* MissingConnection = "Missing Connection or ConnectionString";
inline constexpr const char* RequeryConnectionChanged = "Cannot perform a requery after connection has changed";
}  // namespace msg

// Replaces each "%s" of a message pattern by the next argument, in order.
std::string format(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace data
