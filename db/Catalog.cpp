/*
 * Reads what Firebird's system tables say about one table and hands it back as plain structures,
 * all inside the transaction the caller passes. readCatalog fills its result in passes: kind,
 * columns, declared keys, bare unique indexes, foreign keys both ways, triggers. The order counts,
 * because the unique index pass compares against the keys already found. The remaining functions
 * measure instead of describe: rows in a table, current generator values, and the writes the
 * monitoring tables record for one transaction.
 */
#include "db/Catalog.h"

#include "db/Error.h"
#include "text/Names.h"

#include <algorithm>
#include <utility>

namespace db {

namespace {

// Codes as rdb$field_type stores them, which readCatalog compares with the column query's result.
constexpr int kChar = 14, kVarChar = 37, kBlob = 261;

// Gives the columns in key order, which callers rely on: key comparisons are by position, and a
// foreign key's columns pair with the referred key's the same way. An index without segments, or
// an empty name, gives an empty list.
std::vector<std::string> indexColumns(Transaction& tra, const std::string& index) {
    Cursor c(tra,
             "select trim(trailing from rdb$field_name) from rdb$index_segments"
             " where rdb$index_name = ? order by rdb$field_position",
             {index});
    std::vector<std::string> out;
    while (c.fetch()) out.push_back(c.text(0).value_or(""));
    c.close();
    return out;
}

// "DEFAULT 0" -> "0": the expression of a DEFAULT clause's source.
std::string defaultExpression(std::string_view source) {
    // The cast to unsigned keeps bytes from 0x80 up, as in UTF-8 letters, from comparing as
    // negative and passing for blanks.
    std::size_t i = 0;
    while (i < source.size() && static_cast<unsigned char>(source[i]) <= ' ') ++i;
    constexpr std::string_view kWord = "default";
    // The size test is strict so that a character after the word exists to be looked at; it must
    // be a blank, so a longer word that merely begins with these letters is left whole.
    if (source.size() - i > kWord.size() &&
        text::equalsNoCase(source.substr(i, kWord.size()), kWord) &&
        static_cast<unsigned char>(source[i + kWord.size()]) <= ' ')
        i += kWord.size();
    std::size_t end = source.size();
    while (end > i && static_cast<unsigned char>(source[end - 1]) <= ' ') --end;
    return std::string(source.substr(i, end - i));
}

// Matches the exact text, so the caller must trim the padding of the system column first. Anything
// unrecognised, the empty string included, falls to NoAction.
OnDelete ruleOf(const std::string& rule) {
    if (rule == "CASCADE") return OnDelete::Cascade;
    if (rule == "SET NULL") return OnDelete::SetNull;
    if (rule == "SET DEFAULT") return OnDelete::SetDefault;
    return OnDelete::NoAction;  // RESTRICT, NO ACTION
}

}  // namespace

// The name is bound as a parameter and must be spelled as the system tables store it. A name they
// don't hold raises no error here: the queries find no rows and the lists stay empty.
TableCatalog readCatalog(Transaction& tra, std::string_view table) {
    const std::vector<std::string> name{std::string(table)};
    TableCatalog out;
    // Relation types 4 and 5 are the two global temporary kinds, rows kept on commit and rows
    // deleted on commit. For other types the kind keeps its default.
    if (const auto row = queryRow(
            tra, "select rdb$relation_type from rdb$relations where rdb$relation_name = ?", name);
        !row.empty() && row[0] && (*row[0] == "4" || *row[0] == "5"))
        out.kind = TableKind::GlobalTemporary;
    {
        // rdb$relation_fields holds the column's own settings and rdb$fields those of its domain.
        // Default and collation take the column's first, while NOT NULL on either side is enough.
        // The loop below reads results by position, so a change to the select list must be carried
        // into those indexes.
        Cursor c(
            tra,
            "select trim(trailing from rf.rdb$field_name), iif(f.rdb$computed_blr is null, 0, 1),"
            " iif(coalesce(rf.rdb$null_flag, 0) = 1 or coalesce(f.rdb$null_flag, 0) = 1, 1, 0),"
            " f.rdb$field_type, coalesce(f.rdb$field_sub_type, 0), coalesce(f.rdb$dimensions, 0),"
            " coalesce(rf.rdb$default_source, f.rdb$default_source),"
            " iif(rf.rdb$identity_type is null, null, trim(trailing from rf.rdb$generator_name)),"
            " coalesce(rf.rdb$collation_id, f.rdb$collation_id, 0),"
            " coalesce(f.rdb$character_set_id, 0)"
            " from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = "
            "rf.rdb$field_source"
            " where rf.rdb$relation_name = ? order by rf.rdb$field_position",
            name);
        std::string source;
        while (c.fetch()) {
            ColumnInfo col;
            col.name = c.text(0).value_or("");
            col.readOnly = c.text(1) == "1";
            col.notNull = c.text(2) == "1";
            const int type = std::stoi(c.text(3).value_or("0"));
            col.array = c.text(5) != "0";
            // An array column carries its element's type, so dimensions are tested first: an array
            // of VARCHAR has type 37 but isn't text. A blob is text only with subtype 1.
            col.text = !col.array &&
                       (type == kChar || type == kVarChar || (type == kBlob && c.text(4) == "1"));
            col.fixed = col.text && type == kChar;
            constexpr int kOctets = 1;  // Firebird's id of CHARACTER SET OCTETS
            // Text and binary can both be true: a VARCHAR in OCTETS has type 37 and character set
            // 1, so it gets both. A blob of subtype 0 is binary only.
            col.binary =
                !col.array && ((col.text && std::stoi(c.text(9).value_or("0")) == kOctets) ||
                               (type == kBlob && c.text(4) != "1"));
            // The default's source is itself a blob, so it is read through the cursor's blob call
            // while the row is current, and only after the null test.
            if (const Field& f = c.fields()[6]; !isNull(f, c.row())) {
                c.readBlob(f, source);
                col.defaultExpression = defaultExpression(source);
            }
            col.identityGenerator = c.text(7).value_or("");
            // Collation id 0 is the character set's own default, so only another collation counts.
            col.collated = col.text && c.text(8).value_or("0") != "0";
            out.columns.push_back(std::move(col));
        }
        c.close();
    }
    {
        Cursor c(tra,
                 "select trim(trailing from rdb$constraint_name), trim(trailing from "
                 "rdb$constraint_type),"
                 " trim(trailing from rdb$index_name) from rdb$relation_constraints"
                 " where rdb$relation_name = ? and rdb$constraint_type in ('PRIMARY KEY', 'UNIQUE')"
                 " order by 2, 1",
                 name);
        // The string is the index still to be read. It is left empty for the primary key, whose
        // columns go straight to out.primaryKey, and the loop after the cursor skips that entry.
        std::vector<std::pair<UniqueKey, std::string>> keys;
        while (c.fetch()) {
            UniqueKey k;
            k.constraint = c.text(0).value_or("");
            const bool primary = c.text(1) == "PRIMARY KEY";
            keys.emplace_back(std::move(k), primary ? std::string() : c.text(2).value_or(""));
            if (primary) out.primaryKey = indexColumns(tra, c.text(2).value_or(""));
        }
        c.close();
        for (auto& [k, index] : keys) {
            if (index.empty()) continue;
            k.columns = indexColumns(tra, index);
            out.uniqueKeys.push_back(std::move(k));
        }
    }
    {
        // A unique index that backs no constraint (an older schema's way of one) holds its
        // values unique all the same; named by the index. One on an expression is the
        // database's to enforce.
        Cursor c(tra,
                 "select trim(trailing from i.rdb$index_name) from rdb$indices i"
                 " where i.rdb$relation_name = ? and i.rdb$unique_flag = 1"
                 " and coalesce(i.rdb$index_inactive, 0) = 0 and i.rdb$expression_blr is null"
                 " and not exists (select 1 from rdb$relation_constraints r"
                 " where r.rdb$index_name = i.rdb$index_name) order by 1",
                 name);
        std::vector<std::string> indexes;
        while (c.fetch()) indexes.push_back(c.text(0).value_or(""));
        c.close();
        for (const std::string& index : indexes) {
            UniqueKey k{index, indexColumns(tra, index)};
            // Order matters in this comparison: a unique index on (A, B) is dropped if a key on
            // (A, B) is known, but kept beside one on (B, A). Of two indexes over the same
            // columns, the first by name stays.
            const bool known =
                k.columns == out.primaryKey ||
                std::any_of(out.uniqueKeys.begin(), out.uniqueKeys.end(),
                            [&](const UniqueKey& u) { return u.columns == k.columns; });
            if (!known && !k.columns.empty()) out.uniqueKeys.push_back(std::move(k));
        }
    }

    // A foreign key plus what is needed only while reading: the indexes of its two sides, and
    // whether it refers to the primary key.
    struct Row {
        Reference ref;
        std::string index, keyIndex;
        bool primary = false;
    };
    // The foreign keys that refer to the table (`toTable`) or that the table holds.
    auto references = [&](bool toTable) {
        // Both directions share one query; only the side matched with the table's name changes. A
        // foreign key from the table to itself therefore appears in both lists.
        std::vector<Row> rows;
        Cursor c(
            tra,
            std::string(
                "select trim(trailing from rc.rdb$constraint_name), trim(trailing from "
                "fk.rdb$relation_name),"
                " trim(trailing from rc.rdb$delete_rule), trim(trailing from fk.rdb$index_name),"
                " trim(trailing from uq.rdb$index_name), trim(trailing from "
                "uq.rdb$constraint_type),"
                " trim(trailing from uq.rdb$relation_name)"
                " from rdb$ref_constraints rc"
                " join rdb$relation_constraints fk on fk.rdb$constraint_name = "
                "rc.rdb$constraint_name"
                " join rdb$relation_constraints uq on uq.rdb$constraint_name = rc.rdb$const_name_uq"
                " where ") +
                (toTable ? "uq" : "fk") + ".rdb$relation_name = ? order by 2, 1",
            name);
        while (c.fetch()) {
            Row r;
            r.ref.constraint = c.text(0).value_or("");
            r.ref.table = c.text(1).value_or("");
            r.ref.onDelete = ruleOf(c.text(2).value_or(""));
            r.index = c.text(3).value_or("");
            r.keyIndex = c.text(4).value_or("");
            r.primary = c.text(5) == "PRIMARY KEY";
            r.ref.keyTable = c.text(6).value_or("");
            rows.push_back(std::move(r));
        }
        c.close();
        for (Row& r : rows) {
            r.ref.columns = indexColumns(tra, r.index);
            r.ref.keyColumns = indexColumns(tra, r.keyIndex);
        }
        return rows;
    };
    std::vector<Row> rows = references(true);
    const Row* chosen = nullptr;
    // The primary key wins over a unique key wherever it stands in the list; with no primary, the
    // first row by table and constraint name decides. For rows unique, primary, unique, the second
    // is chosen.
    for (Row& r : rows)
        if (!chosen || (r.primary && !chosen->primary)) chosen = &r;
    // Copied before the next loop, which moves each ref out of rows and would leave chosen
    // pointing at emptied columns. If nothing refers to the table, referencedKey stays empty.
    if (chosen) out.referencedKey = chosen->ref.keyColumns;
    for (Row& r : rows) out.referencedBy.push_back(std::move(r.ref));
    for (Row& r : references(false)) out.references.push_back(std::move(r.ref));
    {
        Cursor c(tra,
                 "select trim(trailing from rdb$trigger_name) from rdb$triggers"
                 " where rdb$relation_name = ? and coalesce(rdb$trigger_inactive, 0) = 0"
                 " and coalesce(rdb$system_flag, 0) = 0 order by 1",
                 name);
        while (c.fetch()) out.triggers.push_back(c.text(0).value_or(""));
        c.close();
    }
    return out;
}

// `where` is SQL text without its keyword, joined to the statement as it stands; empty counts the
// whole table. The count is what this transaction sees.
std::uint64_t rowCount(Transaction& tra, std::string_view table, std::string_view where) {
    std::string sql = "select count(*) from " + quoteIdentifier(table);
    if (!where.empty()) sql.append(" where ").append(where);
    const auto row = queryRow(tra, sql);
    return row.empty() || !row[0] ? 0 : std::stoull(*row[0]);
}

std::vector<GeneratorValue> generatorValues(Transaction& tra) {
    std::vector<GeneratorValue> out;
    {
        // The identity columns' own generators (flag 6) advance like the others.
        Cursor c(tra,
                 "select trim(trailing from rdb$generator_name) from rdb$generators"
                 " where coalesce(rdb$system_flag, 0) in (0, 6) order by 1");
        while (c.fetch()) out.push_back({c.text(0).value_or(""), 0});
        c.close();
    }
    // A generator the user may not read is left out: only the others can be told.
    std::vector<GeneratorValue> readable;
    // Many generators are read per statement to save round trips: 120 of them take three queries,
    // of 50, 50 and 20.
    constexpr std::size_t kPerQuery = 50;
    for (std::size_t first = 0; first < out.size(); first += kPerQuery) {
        const std::size_t n = std::min(kPerQuery, out.size() - first);
        // A step of 0 makes gen_id return the current value without advancing the generator.
        // rdb$database has a single row, so one row carries the whole batch.
        auto query = [&](std::size_t from, std::size_t count) {
            std::string sql = "select ";
            for (std::size_t k = 0; k < count; ++k)
                sql += (k ? ", gen_id(" : "gen_id(") + quoteIdentifier(out[from + k].name) + ", 0)";
            return queryRow(tra, sql + " from rdb$database");
        };
        try {
            const auto row = query(first, n);
            for (std::size_t k = 0; k < n && k < row.size(); ++k)
                readable.push_back({out[first + k].name, std::stoll(row[k].value_or("0"))});
        } catch (const Error&) {
            // One unreadable generator fails the whole batch before anything from it is stored, so
            // each is asked again alone and only those that fail are dropped. Nothing is listed
            // twice, and name order holds.
            for (std::size_t k = 0; k < n; ++k) try {
                    const auto row = query(first + k, 1);
                    if (!row.empty())
                        readable.push_back({out[first + k].name, std::stoll(row[0].value_or("0"))});
                } catch (const Error&) {
                }
        }
    }
    return readable;
}

// Firebird freezes the monitoring tables at a transaction's first look at them, so a later picture
// needs a new `snapshot` transaction. `transactionId` names the transaction being measured.
std::vector<TableWrites> writesOf(Transaction& snapshot, std::int64_t transactionId) {
    std::vector<TableWrites> out;
    Cursor c(
        snapshot,
        "select trim(trailing from t.mon$table_name), r.mon$record_inserts, r.mon$record_updates,"
        " r.mon$record_deletes from mon$transactions tr"
        " join mon$table_stats t on t.mon$stat_id = tr.mon$stat_id"
        " join mon$record_stats r on r.mon$stat_id = t.mon$record_stat_id"
        " where tr.mon$transaction_id = ?",
        {std::to_string(transactionId)});
    while (c.fetch()) {
        TableWrites w;
        w.table = c.text(0).value_or("");
        w.inserted = std::stoull(c.text(1).value_or("0"));
        w.updated = std::stoull(c.text(2).value_or("0"));
        w.deleted = std::stoull(c.text(3).value_or("0"));
        // The statistics also cover tables that were only read; those have three zeros and are
        // left out.
        if (w.inserted + w.updated + w.deleted > 0) out.push_back(std::move(w));
    }
    c.close();
    return out;
}

// Gives the number writesOf takes to find this transaction, or 0 if no value comes back.
std::int64_t transactionId(Transaction& tra) {
    const auto row = queryRow(tra, "select current_transaction from rdb$database");
    return row.empty() || !row[0] ? 0 : std::stoll(*row[0]);
}

}  // namespace db
