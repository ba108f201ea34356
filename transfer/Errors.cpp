#include "transfer/Errors.h"

#include "db/messages.h"

namespace transfer {

TableNotFound::TableNotFound(std::string n)
    : Error(n.empty() ? std::string(msg::kNoTableName) : msg::fill(msg::kTableNotFound, {n})), name(std::move(n)) {}

BadFileName::BadFileName(std::string n) : Error(msg::fill(msg::kBadFileName, {n})), name(std::move(n)) {}

namespace {
std::string_view carryPattern(CannotCarry::Why why) {
    switch (why) {
        case CannotCarry::Why::Delimiter: return msg::kCannotCarryDelimiter;
        case CannotCarry::Why::CtrlZ: return msg::kCannotCarryCtrlZ;
        case CannotCarry::Why::Binary: return msg::kCannotCarryBinary;
        case CannotCarry::Why::Unsupported: return msg::kUnsupportedColumn;
    }
    return msg::kUnsupportedColumn;
}
}  // namespace

CannotCarry::CannotCarry(std::string t, std::uint64_t r, std::string c, Why w)
    : Error(w == Why::Unsupported ? msg::fill(msg::kUnsupportedColumn, {t, c})
                                  : msg::fill(carryPattern(w), {t, std::to_string(r), c})),
      table(std::move(t)),
      row(r),
      column(std::move(c)),
      why(w) {}

FileError::FileError(std::string message, std::filesystem::path p) : Error(std::move(message)), path(std::move(p)) {}

BadValue::BadValue(std::string message, std::uint64_t l, std::string c)
    : Error(std::move(message)), line(l), column(std::move(c)) {}

RowRefused::RowRefused(std::string message, std::uint64_t l, std::string c, std::string r)
    : Error(std::move(message)), line(l), column(std::move(c)), reason(std::move(r)) {}

}  // namespace transfer
