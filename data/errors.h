#pragma once
// Errors of the record-set layer.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/client/error.h"

namespace data {

// What the database client told about a failed call, carried unchanged to
// whoever shows the error: the diagnostic records and the common cause they
// show. Empty (cause Unknown, no records) for errors of the layer's own.
struct TClientDiagnostics {
  dbclient::Cause cause = dbclient::Cause::Unknown;
  std::vector<dbclient::Diagnostic> records;

  static TClientDiagnostics of(const dbclient::Error& e) { return {e.cause(), e.records()}; }
};

// An error raised by the layer itself. When the raising object has a name the
// message reads "name: message".
class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
  EDatabaseError(std::string_view componentName, std::string_view message)
      : std::runtime_error(compose(componentName, message)) {}
  // A client failure reported in the layer's own form, with its diagnostics.
  EDatabaseError(const std::string& message, TClientDiagnostics diagnostics)
      : std::runtime_error(message), diagnostics_(std::move(diagnostics)) {}
  const TClientDiagnostics& Diagnostics() const { return diagnostics_; }

  static std::string compose(std::string_view componentName, std::string_view message) {
    if (componentName.empty()) return std::string(message);
    std::string s(componentName);
    s += ": ";
    s += message;
    return s;
  }

 private:
  TClientDiagnostics diagnostics_;
};

// A failing call of the database client, with the client's message and diagnostics.
class EOleException : public std::runtime_error {
 public:
  explicit EOleException(const std::string& message, long code = 0, TClientDiagnostics diagnostics = {})
      : std::runtime_error(message), code_(code), diagnostics_(std::move(diagnostics)) {}
  explicit EOleException(const dbclient::Error& e)
      : EOleException(e.what(), e.code(), TClientDiagnostics::of(e)) {}
  long code() const { return code_; }
  const TClientDiagnostics& Diagnostics() const { return diagnostics_; }

 private:
  long code_;
  TClientDiagnostics diagnostics_;
};

// Work that the user stopped (a cancelled fetch): the program shows no error
// box for it.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

// The client diagnostics an error carries; null for any other error.
const TClientDiagnostics* clientDiagnosticsOf(const std::exception& e);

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
