#pragma once
// Failures of the database layer. The message is the server's own text; the status vector's
// codes and arguments are kept with it, so callers can tell refusals apart by data.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// One code of the status vector (isc_...) with its arguments, strings and numbers as text,
// in the order the code's message uses them.
struct StatusCode {
    std::intptr_t code = 0;
    std::vector<std::string> args;

    friend bool operator==(const StatusCode&, const StatusCode&) = default;
};

// Codes of this layer's own, never the engine's: a server older than Firebird 3, and one of a
// version this layer does not know; their arguments are the location and the server's version.
inline constexpr std::intptr_t kServerTooOld = -1001;
inline constexpr std::intptr_t kServerVersionUnknown = -1002;

class Error : public std::runtime_error {
  public:
    // An error of this layer: no status codes.
    explicit Error(std::string message) : std::runtime_error(std::move(message)) {}
    Error(std::string message, std::vector<StatusCode> status, int sqlCode = 0)
        : std::runtime_error(std::move(message)), status_(std::move(status)), sqlCode_(sqlCode) {}

    // The first code of the status vector, 0 for errors of this layer.
    std::intptr_t gdsCode() const { return status_.empty() ? 0 : status_.front().code; }
    int sqlCode() const { return sqlCode_; }
    // Every code of the error, in the vector's order (warnings left out).
    const std::vector<StatusCode>& status() const { return status_; }
    // The first entry with this code, or null.
    const StatusCode* find(std::intptr_t code) const;

    // The attachment is gone (server down, network cut): nothing on it can go on.
    bool connectionLost() const;
    // No server answered where the attach looked for one: nothing listens there.
    bool noServer() const;
    // The database file is open in another program of this machine, and the engine would share
    // it with none (isc_already_opened).
    bool fileInUse() const;
    // The database refused the user name or the password (isc_login).
    bool loginRefused() const;
    // A foreign key refused the change.
    bool foreignKey() const;
    // A value did not fit its type or could not be computed (too long, out of range).
    bool arithmetic() const;

  private:
    std::vector<StatusCode> status_;
    int sqlCode_ = 0;
};

}  // namespace db
