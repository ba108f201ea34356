#pragma once
// The database's refusals in the operators' language. The reason is built from the status
// vector's codes and arguments (db::Error keeps them), never from the engine's English text,
// which stays with it as the detail.

#include <string>

namespace db {

class Error;
class Transaction;

struct Refusal {
    std::string reason;      // whole sentences, ending with a full stop
    std::string column;      // the column the refusal names, if one
    std::string constraint;  // the key, reference or CHECK that refused, if one
    std::string detail;      // the engine's own text
    bool known = false;      // false: a refusal without a reason of its own; `reason` is the detail
};

// Duplicate key, NOT NULL, CHECK, foreign key, value too long, conversion error, lock
// conflict or deadlock, read-only column, permission, lost connection, a database in read-only
// mode, and the common failures to attach (no such file, a file the system lets the engine only
// read, a file another program has open, an operation the system refused the engine, refused
// login, unreachable server) have a reason of their own.
// `lookup`, an active transaction on the same database, lets the reason say which kind of key
// it was, which table a foreign key refers to and what a CHECK demands; a lookup that fails only
// makes the reason less precise. Never throws anything but std::bad_alloc.
Refusal explain(const Error& error, Transaction* lookup = nullptr);

}  // namespace db
