#include "db/Catalog.h"

#include <algorithm>

namespace db {

namespace {

constexpr int kChar = 14, kVarChar = 37, kBlob = 261;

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

OnDelete ruleOf(const std::string& rule) {
    if (rule == "CASCADE") return OnDelete::Cascade;
    if (rule == "SET NULL") return OnDelete::SetNull;
    if (rule == "SET DEFAULT") return OnDelete::SetDefault;
    return OnDelete::NoAction;  // RESTRICT, NO ACTION
}

}  // namespace

TableCatalog readCatalog(Transaction& tra, std::string_view table) {
    const std::vector<std::string> name{std::string(table)};
    TableCatalog out;
    {
        Cursor c(tra,
                 "select trim(trailing from rf.rdb$field_name), iif(f.rdb$computed_blr is null, 0, 1),"
                 " iif(coalesce(rf.rdb$null_flag, 0) = 1 or coalesce(f.rdb$null_flag, 0) = 1, 1, 0),"
                 " f.rdb$field_type, coalesce(f.rdb$field_sub_type, 0)"
                 " from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
                 " where rf.rdb$relation_name = ? order by rf.rdb$field_position",
                 name);
        while (c.fetch()) {
            ColumnInfo col;
            col.name = c.text(0).value_or("");
            col.readOnly = c.text(1) == "1";
            col.notNull = c.text(2) == "1";
            const int type = std::stoi(c.text(3).value_or("0"));
            col.text = type == kChar || type == kVarChar || (type == kBlob && c.text(4) == "1");
            out.columns.push_back(std::move(col));
        }
        c.close();
    }

    struct Row {
        Reference ref;
        std::string index, keyIndex;
        bool primary = false;
    };
    std::vector<Row> rows;
    {
        Cursor c(tra,
                 "select trim(trailing from rc.rdb$constraint_name), trim(trailing from fk.rdb$relation_name),"
                 " trim(trailing from rc.rdb$delete_rule), trim(trailing from fk.rdb$index_name),"
                 " trim(trailing from uq.rdb$index_name), trim(trailing from uq.rdb$constraint_type)"
                 " from rdb$ref_constraints rc"
                 " join rdb$relation_constraints fk on fk.rdb$constraint_name = rc.rdb$constraint_name"
                 " join rdb$relation_constraints uq on uq.rdb$constraint_name = rc.rdb$const_name_uq"
                 " where uq.rdb$relation_name = ? order by 2, 1",
                 name);
        while (c.fetch()) {
            Row r;
            r.ref.constraint = c.text(0).value_or("");
            r.ref.table = c.text(1).value_or("");
            r.ref.onDelete = ruleOf(c.text(2).value_or(""));
            r.index = c.text(3).value_or("");
            r.keyIndex = c.text(4).value_or("");
            r.primary = c.text(5) == "PRIMARY KEY";
            rows.push_back(std::move(r));
        }
        c.close();
    }
    const Row* chosen = nullptr;
    for (Row& r : rows) {
        r.ref.columns = indexColumns(tra, r.index);
        r.ref.keyColumns = indexColumns(tra, r.keyIndex);
        if (!chosen || (r.primary && !chosen->primary)) chosen = &r;
    }
    if (chosen) out.referencedKey = chosen->ref.keyColumns;
    for (Row& r : rows) out.referencedBy.push_back(std::move(r.ref));
    return out;
}

std::uint64_t rowCount(Transaction& tra, std::string_view table, std::string_view where) {
    std::string sql = "select count(*) from " + quoteIdentifier(table);
    if (!where.empty()) sql.append(" where ").append(where);
    const auto row = queryRow(tra, sql);
    return row.empty() || !row[0] ? 0 : std::stoull(*row[0]);
}

}  // namespace db
