#include "transfer/RowConverter.h"

#include "platform/Platform.h"
#include "text/messages.h"
#include "tablefile/TableFile.h"
#include "transfer/Errors.h"

#include <algorithm>

namespace transfer {

namespace {

std::string shown(std::string_view value) {
    constexpr std::size_t kMax = 80;
    if (value.size() <= kMax) return std::string(value);
    return std::string(value.substr(0, kMax)) + "...";
}

std::string problemText(const db::StoreResult& r, std::string_view value, const db::Field& f) {
    if (r.problem == db::StoreProblem::TooLong)
        return msg::fill(msg::kTooLong, {std::to_string(value.size()), std::to_string(f.length)});
    if (r.parse == values::ParseProblem::ControlCharacter) {
        std::size_t at = 0;
        while (at < value.size() && static_cast<unsigned char>(value[at]) >= 32) ++at;
        const int code = at < value.size() ? static_cast<unsigned char>(value[at]) : 0;
        return msg::fill(msg::kControlCharacter, {std::to_string(code), std::to_string(at + 1)});
    }
    std::string_view pattern = msg::kNotANumber;
    switch (r.parse) {
        case values::ParseProblem::OutOfRange: pattern = msg::kOutOfRange; break;
        case values::ParseProblem::TooManyDecimals: pattern = msg::kTooManyDecimals; break;
        case values::ParseProblem::NotADate: pattern = msg::kNotADate; break;
        case values::ParseProblem::NotATime: pattern = msg::kNotATime; break;
        case values::ParseProblem::NotATimestamp: pattern = msg::kNotATimestamp; break;
        case values::ParseProblem::NotABoolean: pattern = msg::kNotABoolean; break;
        case values::ParseProblem::DesignatorNotExpected: pattern = msg::kDesignatorNotExpected; break;
        case values::ParseProblem::DesignatorMissing: pattern = msg::kDesignatorMissing; break;
        default: break;
    }
    return msg::fill(pattern, {shown(value)});
}

}  // namespace

RowConverter::RowConverter(const ImportPlan& plan, const values::RegionalFormats& formats)
    : plan_(plan), formats_(formats) {}

void RowConverter::convert(std::string_view line, std::uint64_t lineNo, db::Statement& st, std::size_t first,
                           FileProfile* profile) {
    tablefile::splitLine(line, plan_.target.size(), values_);
    const std::vector<db::Field>& params = st.params();
    unsigned char* buffer = st.buffer();
    for (std::size_t k = 0; k < plan_.columns.size(); ++k) db::setNull(params[first + k], buffer, true);
    for (std::size_t i = 0; i < values_.size(); ++i) {
        const int target = plan_.target[i];
        if (target < 0) continue;
        const auto k = static_cast<std::size_t>(target);
        const db::ColumnInfo& column = plan_.columns[k];
        if (!values_[i] && !(column.notNull && column.text)) continue;
        const std::string_view v = values_[i].value_or(std::string_view{});
        const db::Field& f = params[first + k];
        if (f.isBlob()) {
            if (profile) profile->longestBlob[k] = std::max(profile->longestBlob[k], v.size());
            else st.storeBlob(f, v);
            continue;
        }
        const db::StoreResult r = db::storeText(f, buffer, v, formats_);
        if (!r)
            throw BadValue(msg::fill(msg::kBadValue, {plan_.fileName, std::to_string(lineNo), column.name,
                                                      problemText(r, v, f)}),
                           lineNo, column.name);
    }
}

bool RowConverter::keyIsNull(const db::Statement& st, std::size_t first) const {
    for (std::size_t k : plan_.key)
        if (db::isNull(st.params()[first + k], st.buffer())) return true;
    return false;
}

std::string RowConverter::keyText(const db::Statement& st, std::size_t first) const {
    std::string out;
    for (std::size_t k : plan_.key) {
        const db::Field& f = st.params()[first + k];
        const unsigned char* buffer = st.buffer();
        out += (out.empty() ? "" : ", ") + plan_.columns[k].name + " = ";
        if (db::isNull(f, buffer)) out += "null";
        else db::appendText(out, f, buffer, formats_);
    }
    return out;
}

std::uint64_t forEachDataLine(tablefile::FileSource& file, const ImportPlan& plan, Stage stage,
                              const Progress& progress,
                              const std::function<void(std::string_view line, std::uint64_t lineNo)>& perLine) {
    const std::string cancelled(msg::kCancelledImport);
    ProgressGate gate(progress, stage);
    std::uint64_t rows = 0;
    try {
        file.rewind();
        tablefile::LineReader reader(file);
        if (!tablefile::readHead(reader)) throw FileRefused(msg::fill(msg::kNotATableFile, {plan.fileName}));
        std::string line;
        // An empty line counts only when a line follows it: editors leave some at the end.
        std::uint64_t emptyLine = 0;
        const std::string expected = std::to_string(plan.fields);
        while (reader.next(line)) {
            if (line.empty()) {
                if (emptyLine == 0) emptyLine = reader.lineNumber();
                continue;
            }
            if (emptyLine != 0)
                throw FileRefused(msg::fill(msg::kWrongFieldCount, {plan.fileName, std::to_string(emptyLine), "0", expected}));
            if (const std::size_t n = tablefile::countFields(line); n != plan.fields)
                throw FileRefused(msg::fill(msg::kWrongFieldCount,
                                            {plan.fileName, std::to_string(reader.lineNumber()), std::to_string(n), expected}));
            perLine(line, reader.lineNumber());
            if (!gate.row(++rows)) throw Cancelled(cancelled);
        }
    } catch (const tablefile::LineTooLong& e) {
        throw FileRefused(msg::fill(msg::kLineTooLong, {plan.fileName, std::to_string(e.line), std::to_string(e.length)}));
    } catch (const tablefile::ReadError& e) {
        throw FileError(msg::fill(msg::kReadFailed, {platform::utf8FromPath(e.path), e.reason}), e.path);
    }
    if (!gate.finish(rows)) throw Cancelled(cancelled);
    return rows;
}

}  // namespace transfer
