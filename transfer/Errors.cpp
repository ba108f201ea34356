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
        case CannotCarry::Why::LineBreak: return msg::kCannotCarryDelimiter;  // values fold them
        case CannotCarry::Why::Binary: return msg::kCannotCarryBinary;
        case CannotCarry::Why::Unsupported: return msg::kUnsupportedColumn;
    }
    return msg::kUnsupportedColumn;
}

std::string carryText(const std::string& table, std::uint64_t row, const std::string& column, CannotCarry::Why why) {
    using Why = CannotCarry::Why;
    if (why == Why::Unsupported) return msg::fill(msg::kUnsupportedColumn, {table, column});
    if (row == 0 && why != Why::Binary) {
        const std::string_view what = why == Why::CtrlZ       ? msg::kHoldsCtrlZ
                                      : why == Why::LineBreak ? msg::kHoldsLineBreak
                                                              : msg::kHoldsDelimiter;
        return msg::fill(msg::kCannotCarryName, {table, column, what});
    }
    return msg::fill(carryPattern(why), {table, std::to_string(row), column});
}

}  // namespace

CannotCarry::CannotCarry(std::string t, std::uint64_t r, std::string c, Why w)
    : Error(carryText(t, r, c, w)),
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
