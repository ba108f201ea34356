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

// How the values of a line reach the table's columns.
struct Plan {
    std::string table;
    std::vector<std::string> names;  // the table's columns, in its order
    std::vector<int> target;         // per value position of a line: column index, or -1
};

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
        byName[i] = findName(names, header[i]);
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
        if (reason.find(std::string("(").append(db::quoteIdentifier(n)).append(" =")) != std::string::npos) return n;
    return {};
}

// Several rows per statement, so a load over the network is not one round trip per row.
struct Block {
    std::optional<db::Statement> statement;
    std::size_t rows = 0;
};

class Loader {
public:
    Loader(tablefile::FileSource& file, const std::string& fileName, const Plan& plan, db::Transaction& tra,
           db::Statement& single, const db::RegionalFormats& formats, const Progress& progress,
           const ImportHook& hook)
        : file_(file),
          fileName_(fileName),
          plan_(plan),
          tra_(tra),
          single_(single),
          formats_(formats),
          progress_(progress),
          hook_(hook),
          blobLength_(plan.names.size(), 0),
          blobColumn_(plan.names.size(), false) {}

    // Converts every value without touching the table; measures the blob values on the way.
    std::uint64_t validate() {
        return readLines(Stage::Checking, [&](std::string_view line, std::uint64_t lineNo) {
            fill(single_, 0, line, lineNo, false);
        });
    }

    // Inserts every row, in blocks of rows where the rows allow it: over the network as many
    // as fit, to save round trips.
    std::uint64_t load(bool remote) {
        sendBlobsAsText();
        if (remote) {
            prepareBlocks(kMaxRemoteRows, kMinRemoteRows);
        } else if (std::find(blobColumn_.begin(), blobColumn_.end(), true) != blobColumn_.end()) {
            // A blob the engine makes from the text of a plain INSERT stays listed in the
            // transaction until it ends, some 30 bytes a row; one made inside a block does not.
            // In-process a few rows a block cost no more than one.
            prepareBlocks(kInProcessRows, 1);
        }
        std::uint64_t inserted = 0;
        const std::uint64_t rows = readLines(Stage::Loading, [&](std::string_view line, std::uint64_t lineNo) {
            if (!block_.statement) {
                fill(single_, 0, line, lineNo, true);
                execute(single_, lineNo);
                ++inserted;
                if (hook_) hook_(ImportPoint::AfterInsert, inserted);
                return;
            }
            const std::size_t r = pending_;
            pendingLines_[r].assign(line);
            pendingNo_[r] = lineNo;
            fill(*block_.statement, r * plan_.names.size(), line, lineNo, true);
            if (++pending_ == block_.rows) {
                executeBlock(*block_.statement);
                inserted += pending_;
                pending_ = 0;
                if (hook_) hook_(ImportPoint::AfterInsert, inserted);
            }
        });
        if (pending_ > 0) {
            Block tail = makeBlock(pending_);
            for (std::size_t r = 0; r < pending_; ++r)
                fill(*tail.statement, r * plan_.names.size(), pendingLines_[r], pendingNo_[r], true);
            executeBlock(*tail.statement);
            inserted += pending_;
            pending_ = 0;
            if (hook_) hook_(ImportPoint::AfterInsert, inserted);
        }
        return rows;
    }

private:
    template <class PerLine>
    std::uint64_t readLines(Stage stage, PerLine perLine) {
        ProgressGate gate(progress_, stage);
        file_.rewind();
        tablefile::LineReader reader(file_);
        std::string line;
        for (int i = 0; i < 3; ++i)
            if (!reader.next(line)) throw FileRefused(msg::fill(msg::kNotATableFile, {fileName_}));
        std::uint64_t rows = 0;
        while (reader.next(line)) {
            perLine(line, reader.lineNumber());
            if (!gate.row(++rows)) throw Cancelled(std::string(msg::kCancelledImport));
        }
        if (!gate.finish(rows)) throw Cancelled(std::string(msg::kCancelledImport));
        return rows;
    }

    // Converts the values of one line into the parameters first .. first + columns of `st`.
    void fill(db::Statement& st, std::size_t first, std::string_view line, std::uint64_t lineNo, bool forInsert) {
        tablefile::splitLine(line, plan_.target.size(), values_);
        const std::vector<db::Field>& params = st.params();
        unsigned char* buffer = st.buffer();
        for (std::size_t k = 0; k < plan_.names.size(); ++k) db::setNull(params[first + k], buffer, true);
        for (std::size_t i = 0; i < values_.size(); ++i) {
            const int k = plan_.target[i];
            if (k < 0 || !values_[i]) continue;
            const db::Field& f = params[first + static_cast<std::size_t>(k)];
            std::string_view v = *values_[i];
            if (f.isBlob()) {
                blobLength_[k] = std::max(blobLength_[k], v.size());
                if (forInsert) st.storeBlob(f, v);
                continue;
            }
            db::StoreResult r = db::storeText(f, buffer, v, formats_);
            if (!r)
                throw BadValue(msg::fill(msg::kBadValue, {fileName_, std::to_string(lineNo), plan_.names[k],
                                                          problemText(r, v, f)}),
                               lineNo, plan_.names[k]);
        }
    }

    void execute(db::Statement& st, std::uint64_t lineNo) {
        try {
            st.execute();
        } catch (const db::Error& e) {
            if (e.connectionLost()) throw;
            std::string column = columnOf(e.what(), plan_.table, plan_.names);
            std::string no = std::to_string(lineNo);
            throw RowRefused(column.empty() ? msg::fill(msg::kRowRefused, {fileName_, no, e.what()})
                                            : msg::fill(msg::kRowRefusedColumn, {fileName_, no, column, e.what()}),
                             lineNo, column, e.what());
        }
    }

    // A refused block names no row: the rows go in one by one to find the line to blame.
    void executeBlock(db::Statement& st) {
        try {
            st.execute();
        } catch (const db::Error& e) {
            if (e.connectionLost()) throw;
            for (std::size_t r = 0; r < pending_; ++r) {
                fill(single_, 0, pendingLines_[r], pendingNo_[r], true);
                execute(single_, pendingNo_[r]);
            }
            throw;
        }
    }

    // Blob values that fit a VARCHAR travel in the message: no blob calls per row.
    void sendBlobsAsText() {
        for (std::size_t k = 0; k < plan_.names.size(); ++k) {
            const db::Field& f = single_.params()[k];
            if (!f.isBlob()) continue;
            const std::size_t longest = std::max<std::size_t>(blobLength_[k], 1);
            // A VARCHAR of a multi-byte character set holds a quarter of its bytes in characters.
            const bool singleByte = f.type == db::FieldType::BinaryBlob || f.charSet <= 1;
            const std::size_t bytes = singleByte ? longest : 4 * longest;
            if (bytes > kMaxInlineBlob) continue;
            single_.sendBlobAsText(k, static_cast<unsigned>(bytes));
            blobColumn_[k] = true;
        }
    }

    void prepareBlocks(std::size_t maxRows, std::size_t minRows) {
        // The parameter message must stay well inside what one statement may carry.
        constexpr std::size_t kMessageBudget = 60000;
        std::size_t rowBytes = 0;
        for (std::size_t k = 0; k < plan_.names.size(); ++k) {
            const db::Field& f = single_.params()[k];
            if (f.isBlob()) return;  // too long to travel inline
            rowBytes += f.length + 8;
        }
        const std::size_t rows = std::min(maxRows, kMessageBudget / std::max<std::size_t>(rowBytes, 1));
        if (rows < minRows) return;
        block_ = makeBlock(rows);
        pendingLines_.resize(rows);
        pendingNo_.resize(rows);
    }

    Block makeBlock(std::size_t rows) {
        const std::string table = db::quoteIdentifier(plan_.table);
        std::vector<std::string> types;
        std::string columns;
        for (std::size_t k = 0; k < plan_.names.size(); ++k) {
            const db::Field& f = single_.params()[k];
            const std::string name = db::quoteIdentifier(plan_.names[k]);
            columns += (k ? ", " : "") + name;
            if (blobColumn_[k]) {
                // Blob values travel inline as text of the column's own character set.
                types.push_back("varchar(" + std::to_string(std::max<std::size_t>(blobLength_[k], 1)) +
                                ") character set " + charSetOf(f));
            } else {
                types.push_back("type of column " + table + "." + name);
            }
        }
        std::string declare, body;
        for (std::size_t r = 0; r < rows; ++r) {
            body += "insert into " + table + " (" + columns + ") values (";
            for (std::size_t k = 0; k < types.size(); ++k) {
                const std::string p = "p" + std::to_string(r) + "_" + std::to_string(k);
                declare += (declare.empty() ? "" : ", ") + p + " " + types[k] + " = ?";
                body += (k ? ", :" : ":") + p;
            }
            body += "); ";
        }
        Block b;
        b.statement.emplace(tra_, "execute block (" + declare + ") as begin " + body + "end");
        b.rows = rows;
        return b;
    }

    std::string charSetOf(const db::Field& f) {
        db::Cursor c(tra_, "select trim(rdb$character_set_name) from rdb$character_sets where rdb$character_set_id = " +
                               std::to_string(f.charSet));
        std::string name = "none";
        if (c.fetch()) {
            name.clear();
            db::appendText(name, c.fields()[0], c.row(), formats_);
        }
        c.close();
        return name;
    }

    static constexpr std::size_t kMaxInlineBlob = 8000;
    // Rows a block: over a server as many as fit (and fewer than 8 are not worth a block).
    static constexpr std::size_t kMaxRemoteRows = 255, kMinRemoteRows = 8, kInProcessRows = 8;

    tablefile::FileSource& file_;
    const std::string& fileName_;
    const Plan& plan_;
    db::Transaction& tra_;
    db::Statement& single_;
    const db::RegionalFormats& formats_;
    const Progress& progress_;
    const ImportHook& hook_;
    std::vector<std::size_t> blobLength_;
    std::vector<bool> blobColumn_;  // a blob column whose values travel as text
    std::vector<std::optional<std::string_view>> values_;
    Block block_;
    std::size_t pending_ = 0;
    std::vector<std::string> pendingLines_;
    std::vector<std::uint64_t> pendingNo_;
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
        Loader loader(*source, fileName, p, tra, insert, formats, progress, hook);

        loader.validate();  // every value converts before anything changes
        const std::string cancelled(msg::kCancelledImport);
        runReporting(conn, progress, Stage::Deleting, 0, [&] { tra.execute("delete from " + db::quoteIdentifier(result.table)); },
                     cancelled);
        if (hook) hook(ImportPoint::AfterDelete, 0);
        result.rows = loader.load(conn.isRemote());
        if (hook) hook(ImportPoint::BeforeCommit, result.rows);
        if (mode == ImportMode::Check) {
            tra.rollback();
            result.notice = msg::fill(msg::kChecked, {std::to_string(result.rows), result.table});
            return result;
        }
        runReporting(conn, progress, Stage::Saving, result.rows, [&] { tra.commit(); }, cancelled);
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
