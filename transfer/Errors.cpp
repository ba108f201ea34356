/*
 * Composes the messages of the errors and stores the data behind them. TableNotFound, BadFileName
 * and CannotCarry make their text from their own arguments, the first and last through the helpers
 * here; the others take a finished message and keep their fields beside it. A base class is
 * initialised before the members, so the text is made while the arguments are still whole, and
 * only then are they moved into the fields.
 */
#include "transfer/Errors.h"

#include "text/messages.h"

namespace transfer {

namespace {
std::string notFoundText(const std::string& name, const std::vector<std::string>& candidates) {
    if (name.empty()) return std::string(msg::kNoTableName);
    // One candidate is no ambiguity, so it reads as not found, like none at all.
    if (candidates.size() < 2) return msg::fill(msg::kTableNotFound, {name});
    return msg::fill(msg::kTableAmbiguous, {name, msg::listed(candidates)});
}
}  // namespace

TableNotFound::TableNotFound(std::string n, std::vector<std::string> c)
    : Error(notFoundText(n, c)), name(std::move(n)), candidates(std::move(c)) {}

BadFileName::BadFileName(std::string n)
    : Error(msg::fill(msg::kBadFileName, {n})), name(std::move(n)) {}

namespace {
std::string_view carryPattern(CannotCarry::Why why) {
    switch (why) {
        case CannotCarry::Why::Delimiter:
            return msg::kCannotCarryDelimiter;
        case CannotCarry::Why::CtrlZ:
            return msg::kCannotCarryCtrlZ;
        case CannotCarry::Why::LineBreak:
            return msg::kCannotCarryDelimiter;  // values fold them
        case CannotCarry::Why::Unsupported:
            return msg::kUnsupportedColumn;
        case CannotCarry::Why::Array:
            return msg::kCannotCarryArray;
        case CannotCarry::Why::RepeatedHour:
            return msg::kCannotCarryRepeatedHour;
    }
    // Reached only by a value outside the enum, since the switch returns for each enumerator.
    return msg::kUnsupportedColumn;
}

std::string carryText(const std::string& table, std::uint64_t row, const std::string& column,
                      CannotCarry::Why why) {
    using Why = CannotCarry::Why;
    // This text names the column and no row. The test has to come before the one for row 0, which
    // would report such a column as a name that holds a delimiter.
    if (why == Why::Unsupported) return msg::fill(msg::kUnsupportedColumn, {table, column});
    // Row 0 stands for the column's name. Array and RepeatedHour concern values alone, so they
    // keep the pattern with a row even at 0.
    if (row == 0 && why != Why::Array && why != Why::RepeatedHour) {
        const std::string_view what = why == Why::CtrlZ       ? msg::kHoldsCtrlZ
                                      : why == Why::LineBreak ? msg::kHoldsLineBreak
                                                              : msg::kHoldsDelimiter;
        return msg::fill(msg::kCannotCarryName, {table, column, what});
    }
    return msg::fill(carryPattern(why), {table, std::to_string(row), column});
}

}  // namespace

CannotCarry::CannotCarry(std::string t, std::uint64_t r, std::string c, Why w)
    : Error(carryText(t, r, c, w)), table(std::move(t)), row(r), column(std::move(c)), why(w) {}

// No detail is passed on, so `detail` stays empty.
FileError::FileError(std::string message, std::filesystem::path p)
    : Error(message), path(std::move(p)) {}

BadValue::BadValue(std::string message, std::uint64_t l, std::string c)
    : Error(message), line(l), column(std::move(c)) {}

// `d` goes up to Error as the detail, while the reason is kept here apart from the message.
RowRefused::RowRefused(std::string message, std::uint64_t l, std::string c, std::string r,
                       std::string d)
    : Error(message, std::move(d)), line(l), column(std::move(c)), reason(std::move(r)) {}

HeaderUnknown::HeaderUnknown(std::string message, std::vector<std::string> n)
    : FileRefused(message), names(std::move(n)) {}

KeyRepeated::KeyRepeated(std::string message, std::uint64_t f, std::uint64_t l, std::string c)
    : FileRefused(message), firstLine(f), line(l), column(std::move(c)) {}

LoadFailed::LoadFailed(std::string message, std::string r, std::string d)
    : Error(message, std::move(d)), reason(std::move(r)) {}

ReadRefused::ReadRefused(std::string message, std::string r, std::string d)
    : Error(message, std::move(d)), reason(std::move(r)) {}

}  // namespace transfer
