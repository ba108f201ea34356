// Two writers the harness compares the tool against.
//   reference_export LOCATION TABLE FILE        the table text file, every text blob read
//       through the blob API in 4 KiB segments (the plain path the export's inline reading
//       must match byte for byte), values in the host's formats
//   reference_export LOCATION TABLE FILE --sql N  an isql script of the first N rows as
//       INSERT statements in one transaction: what a user would run instead of an import
// LOCATION is a path or host:path; user and password come from ISC_USER / ISC_PASSWORD.

#include "app/HostFormats.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "tablefile/Format.h"
#include "tablefile/TableFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

db::Connection open(const std::string& location) {
    db::AttachOptions p;
    p.database = location;
    if (const char* u = std::getenv("ISC_USER")) p.user = u;
    if (const char* pw = std::getenv("ISC_PASSWORD")) p.password = pw;
    return db::Connection::open(p);
}

// SQL literal of a value: ISO dates and times, '.' decimals, text quoted.
values::RegionalFormats sqlFormats() {
    values::RegionalFormats f;
    f.decimalSeparator = ".";
    f.dateOrder = values::DateOrder::YearMonthDay;
    f.dateSeparator = "-";
    return f;
}

void appendLiteral(std::string& out, const db::Field& f, const unsigned char* row, db::Cursor& cur,
                   const values::RegionalFormats& rf, std::string& scratch) {
    if (db::isNull(f, row)) {
        out += "null";
        return;
    }
    scratch.clear();
    if (f.isBlob())
        cur.readBlob(f, scratch);
    else
        db::appendText(scratch, f, row, rf);
    const bool quote = f.isBlob() || f.type == db::FieldType::Char ||
                       f.type == db::FieldType::VarChar || f.type == db::FieldType::Date ||
                       f.type == db::FieldType::Time || f.type == db::FieldType::Timestamp;
    if (!quote) {
        out += scratch;
        return;
    }
    out += '\'';
    for (char c : scratch) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
}

}  // namespace

int main(int argc, char** argv) {
    const db::EngineScope engine;
    const bool sql = argc == 6 && std::string(argv[4]) == "--sql";
    if (argc != 4 && !sql) {
        std::cerr << "usage: reference_export LOCATION TABLE FILE [--sql ROWS]\n";
        return 2;
    }
    try {
        db::Connection conn = open(argv[1]);
        const std::string table = argv[2];
        const values::RegionalFormats rf = sql ? sqlFormats() : app::hostFormats();
        db::Transaction tra = conn.startRead();
        db::Cursor cur(tra, "select * from " + db::quoteIdentifier(table));
        const std::vector<db::Field>& fields = cur.fields();
        std::ofstream out(argv[3], std::ios::binary);
        std::string buf, scratch;

        if (sql) {
            const unsigned long long limit = std::stoull(argv[5]);
            buf =
                "set bail on;\nset autoddl off;\ndelete from " + db::quoteIdentifier(table) + ";\n";
            for (unsigned long long n = 0; n < limit && cur.fetch(); ++n) {
                buf += "insert into " + db::quoteIdentifier(table) + " values (";
                for (std::size_t k = 0; k < fields.size(); ++k) {
                    if (k) buf += ", ";
                    appendLiteral(buf, fields[k], cur.row(), cur, rf, scratch);
                }
                buf += ");\n";
                if (buf.size() > (1u << 20)) out << buf, buf.clear();
            }
            buf += "commit;\n";
        } else {
            std::vector<std::string> names;
            for (const db::Field& f : fields) names.push_back(f.name);
            buf.append(tablefile::ruleLineA()).append(tablefile::kLineEnd);
            buf.append(tablefile::delimitarcampos(names)).append(tablefile::kLineEnd);
            buf.append(tablefile::ruleLineB()).append(tablefile::kLineEnd);
            while (cur.fetch()) {
                for (const db::Field& f : fields) {
                    scratch.clear();
                    if (!db::isNull(f, cur.row())) {
                        if (f.isBlob())
                            cur.readBlob(f, scratch);
                        else
                            db::appendText(scratch, f, cur.row(), rf);
                    }
                    if (tablefile::appendValue(buf, scratch) != tablefile::ValueProblem::None) {
                        std::cerr << "reference_export: a value the format cannot carry\n";
                        return 1;
                    }
                }
                buf.append(tablefile::kLineEnd);
                if (buf.size() > (1u << 20)) out << buf, buf.clear();
            }
        }
        out << buf;
        cur.close();
        tra.commit();
        out.close();
        if (!out) {
            std::cerr << "reference_export: cannot write " << argv[3] << "\n";
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "reference_export: " << e.what() << "\n";
        return 1;
    }
}
