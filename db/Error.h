#pragma once
// Failures of the database layer. The message is the server's own text.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace db {

class Error : public std::runtime_error {
public:
    Error(std::string message, std::intptr_t gdsCode = 0, int sqlCode = 0)
        : std::runtime_error(std::move(message)), gdsCode_(gdsCode), sqlCode_(sqlCode) {}

    // Firebird's error code (isc_...), 0 for errors of this layer.
    std::intptr_t gdsCode() const { return gdsCode_; }
    int sqlCode() const { return sqlCode_; }
    // The attachment is gone (server down, network cut): nothing on it can go on.
    bool connectionLost() const;
    // A foreign key refused the change.
    bool foreignKey() const;
    // A value did not fit its type or could not be computed (too long, out of range).
    bool arithmetic() const;

private:
    std::intptr_t gdsCode_;
    int sqlCode_;
};

}  // namespace db
