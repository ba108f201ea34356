#include "transfer/Import.h"

#include "db/Error.h"
#include "db/messages.h"
#include "tablefile/LineReader.h"
#include "tablefile/TableFile.h"
#include "transfer/Errors.h"

#include <algorithm>

namespace transfer {

namespace fs = std::filesystem;

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

// How the values of a line reach the table's columns.
struct Plan {
    std::string table;
    std::vector<std::string> names;  // the table's columns, in its order
    std::vector<int> target;         // per value position of a line: column index, or -1
};

int findColumn(const std::vector<std::string>& names, std::string_view name) {
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == name) return static_cast<int>(k);
    int found = -1;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (!sameIgnoringCase(names[k], name)) continue;
        if (found >= 0) return -1;
        found = static_cast<int>(k);
    }
    return found;
}

// Values follow the header's names when every name is a column; by position when none is.
Plan plan(const std::vector<std::string>& names, std::string_view headerLine, const std::string& fileName,
          const std::string& table) {
    Plan p;
    p.table = table;
    p.names = names;
    const std::vector<std::string> header = tablefile::headerNames(headerLine);
    std::vector<int> byName(header.size(), -1);
    std::vector<std::string> unknown;
    std::size_t named = 0;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i].empty()) continue;
        ++named;
        byName[i] = findColumn(names, header[i]);
        if (byName[i] < 0) unknown.push_back(header[i]);
    }
    if (named > 0 && unknown.size() < named) {
        if (!unknown.empty()) {
            std::string list;
            for (const std::string& u : unknown) list += (list.empty() ? "" : ", ") + u;
            throw FileRefused(msg::fill(msg::kHeaderMismatch, {fileName, table, list}));
        }
        for (std::size_t i = 0; i < byName.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (byName[i] >= 0 && byName[i] == byName[j])
                    throw FileRefused(msg::fill(msg::kHeaderDuplicate, {fileName, header[i]}));
        p.target = std::move(byName);
        return p;
    }
    p.target.resize(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) p.target[k] = static_cast<int>(k);
    return p;
}

std::string shown(std::string_view value) {
    constexpr std::size_t kMax = 80;
    if (value.size() <= kMax) return std::string(value);
    return std::string(value.substr(0, kMax)) + "...";
}

std::string problemText(const db::StoreResult& r, std::string_view value, const db::Field& f) {
    if (r.problem == db::StoreProblem::TooLong)
        return msg::fill(msg::kTooLong, {std::to_string(value.size()), std::to_string(f.length)});
    std::string_view pattern = msg::kNotANumber;
    switch (r.parse) {
        case db::ParseProblem::OutOfRange: pattern = msg::kOutOfRange; break;
        case db::ParseProblem::TooManyDecimals: pattern = msg::kTooManyDecimals; break;
        case db::ParseProblem::NotADate: pattern = msg::kNotADate; break;
        case db::ParseProblem::NotATime: pattern = msg::kNotATime; break;
        case db::ParseProblem::NotATimestamp: pattern = msg::kNotATimestamp; break;
        case db::ParseProblem::NotABoolean: pattern = msg::kNotABoolean; break;
        default: break;
    }
    return msg::fill(pattern, {shown(value)});
}

// The column a refusal of the database names, if any: `column "T"."C"` or a key value ("C" = ...).
std::string columnOf(const std::string& reason, const std::string& table, const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (reason.find(db::quoteIdentifier(table) + "." + db::quoteIdentifier(n)) != std::string::npos) return n;
    for (const std::string& n : names)
        if (reason.find("(" + db::quoteIdentifier(n) + " =") != std::string::npos) return n;
    return {};
}

class Loader {
public:
    Loader(tablefile::FileSource& file, const std::string& fileName, const Plan& plan, db::Statement& insert,
           const db::RegionalFormats& formats, const Progress& progress, const ImportHook& hook)
        : file_(file), fileName_(fileName), plan_(plan), insert_(insert), formats_(formats), gate_(progress),
          hook_(hook) {}

    // One pass over the data lines: converts every value, and inserts the rows when told to.
    std::uint64_t pass(bool insertRows) {
        file_.rewind();
        tablefile::LineReader reader(file_);
        std::string line;
        for (int i = 0; i < 3; ++i)
            if (!reader.next(line)) throw FileRefused(msg::fill(msg::kNotATableFile, {fileName_}));
        std::uint64_t rows = 0;
        const std::vector<db::Field>& params = insert_.params();
        unsigned char* buffer = insert_.buffer();
        while (reader.next(line)) {
            tablefile::splitLine(line, plan_.target.size(), values_);
            for (const db::Field& f : params) db::setNull(f, buffer, true);
            for (std::size_t i = 0; i < values_.size(); ++i) {
                const int k = plan_.target[i];
                if (k < 0 || !values_[i]) continue;
                const db::Field& f = params[k];
                std::string_view v = *values_[i];
                if (f.isBlob()) {
                    if (insertRows) insert_.storeBlob(f, v);
                    continue;
                }
                db::StoreResult r = db::storeText(f, buffer, v, formats_);
                if (!r)
                    throw BadValue(msg::fill(msg::kBadValue, {fileName_, std::to_string(reader.lineNumber()),
                                                              plan_.names[k], problemText(r, v, f)}),
                                   reader.lineNumber(), plan_.names[k]);
            }
            ++rows;
            if (insertRows) {
                try {
                    insert_.execute();
                } catch (const db::Error& e) {
                    if (e.connectionLost()) throw;
                    std::string column = columnOf(e.what(), plan_.table, plan_.names);
                    std::string lineNo = std::to_string(reader.lineNumber());
                    throw RowRefused(column.empty() ? msg::fill(msg::kRowRefused, {fileName_, lineNo, e.what()})
                                                    : msg::fill(msg::kRowRefusedColumn, {fileName_, lineNo, column, e.what()}),
                                     reader.lineNumber(), column, e.what());
                }
                if (hook_) hook_(ImportPoint::AfterInsert, rows);
            }
            if (!gate_.row(rows)) throw Cancelled(std::string(msg::kCancelledImport));
        }
        if (!gate_.finish(rows)) throw Cancelled(std::string(msg::kCancelledImport));
        return rows;
    }

private:
    tablefile::FileSource& file_;
    const std::string& fileName_;
    const Plan& plan_;
    db::Statement& insert_;
    const db::RegionalFormats& formats_;
    ProgressGate gate_;
    const ImportHook& hook_;
    std::vector<std::optional<std::string_view>> values_;
};

}  // namespace

std::string tableForFile(const fs::path& file) { return tablefile::tableNameFromFileName(file.filename().string()); }

ImportResult percorreArquivoTexto(db::Connection& conn, const fs::path& file, const db::RegionalFormats& formats,
                                  const Progress& progress, ImportMode mode, const ImportHook& hook) {
    const std::string fileName = file.filename().string();
    ImportResult result;
    result.table = resolveTable(conn, tableForFile(file));

    std::optional<tablefile::FileSource> source;
    std::string headerLine;
    try {
        source.emplace(file);
        tablefile::LineReader reader(*source);
        std::string line;
        for (int i = 0; i < 3; ++i) {
            if (!reader.next(line)) throw FileRefused(msg::fill(msg::kNotATableFile, {fileName}));
            if (i == 1) headerLine = line;
        }
    } catch (const tablefile::ReadError& e) {
        throw FileError(msg::fill(msg::kReadFailed, {file.string(), e.reason}), file);
    }

    try {
        db::Transaction tra = conn.startWrite();
        const std::vector<std::string> names = [&] {
            std::vector<std::string> n;
            for (const db::Field& f : db::describeQuery(tra, "select * from " + db::quoteIdentifier(result.table)))
                n.push_back(f.name);
            return n;
        }();
        const Plan p = plan(names, headerLine, fileName, result.table);

        std::string columns, marks;
        for (const std::string& n : names) {
            columns += (columns.empty() ? "" : ", ") + db::quoteIdentifier(n);
            marks += marks.empty() ? "?" : ", ?";
        }
        db::Statement insert(tra, "insert into " + db::quoteIdentifier(result.table) + " (" + columns + ") values (" +
                                      marks + ")");
        Loader loader(*source, fileName, p, insert, formats, progress, hook);

        loader.pass(false);  // every value converts before anything changes
        tra.execute("delete from " + db::quoteIdentifier(result.table));
        if (hook) hook(ImportPoint::AfterDelete, 0);
        result.rows = loader.pass(true);
        if (hook) hook(ImportPoint::BeforeCommit, result.rows);
        if (mode == ImportMode::Check) {
            tra.rollback();
            result.notice = msg::fill(msg::kChecked, {std::to_string(result.rows), result.table});
            return result;
        }
        tra.commit();
        if (hook) hook(ImportPoint::AfterCommit, result.rows);
    } catch (const tablefile::ReadError& e) {
        throw FileError(msg::fill(msg::kReadFailed, {file.string(), e.reason}), file);
    } catch (const db::Error& e) {
        throw RowRefused(msg::fill(msg::kImportFailed, {fileName, e.what()}), 0, {}, e.what());
    }
    result.notice = msg::kImported;
    return result;
}

}  // namespace transfer
