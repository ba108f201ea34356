// The database's refusals as the transfer's errors; the error kinds themselves need no database
// (Errors.cpp), so the output file builds without the client.
#include "transfer/Errors.h"

#include "db/Error.h"
#include "db/Refusal.h"
#include "text/messages.h"

namespace transfer {

RowRefused refused(const db::Error& error, db::Transaction* lookup, const std::string& fileName,
                   std::uint64_t line) {
    db::Refusal r = db::explain(error, lookup);
    const std::string no = std::to_string(line);
    std::string message =
        line == 0          ? msg::fill(msg::kImportFailed, {fileName, r.reason})
        : r.column.empty() ? msg::fill(msg::kRowRefused, {fileName, no, r.reason})
                           : msg::fill(msg::kRowRefusedColumn, {fileName, no, r.column, r.reason});
    return RowRefused(std::move(message), line, std::move(r.column), std::move(r.reason),
                      std::move(r.detail));
}

Shown shown(const std::exception& error) {
    if (const auto* t = dynamic_cast<const Error*>(&error)) return {t->what(), t->detail};
    if (const auto* d = dynamic_cast<const db::Error*>(&error)) {
        db::Refusal r = db::explain(*d);
        return {std::move(r.reason), std::move(r.detail)};
    }
    return {error.what(), {}};
}

}  // namespace transfer
