// The export's floor: every row of a table fetched into one reused message buffer, nothing
// formatted or written.
//   floor_fetch LOCATION TABLE cast   text blobs cast to VARCHAR(n) in the select, n from
//                                     the longest value (one extra scan, as an export needs)
//   floor_fetch LOCATION TABLE blob   text blobs read through the blob API, 4 KiB segments
//   floor_fetch LOCATION TABLE read   select count(*), then as cast: the read after an import
//   floor_fetch LOCATION TABLE case   as cast, but each text blob as two columns, inline when
//                                     octet_length <= n and the blob otherwise: what that
//                                     shape costs over the plain cast
//   floor_fetch LOCATION TABLE key    as cast, in primary-key order: the floor of an export,
//                                     which writes its rows in that order
// Prints the row count and a checksum of the bytes seen.

#include "Fb.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Firebird;

namespace {

std::string quoted(const std::string& name) {
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string(2, c) : std::string(1, c);
    return q + "\"";
}

struct Column {
    std::string name;
    unsigned type, offset, nullOffset, length;
    int subType;
};

std::vector<Column> describe(bench::Status& st, IMessageMetadata* meta) {
    std::vector<Column> cols;
    for (unsigned i = 0, n = meta->getCount(&st); i < n; ++i)
        cols.push_back({meta->getField(&st, i), meta->getType(&st, i) & ~1u, meta->getOffset(&st, i),
                        meta->getNullOffset(&st, i), meta->getLength(&st, i), meta->getSubType(&st, i)});
    return cols;
}

std::int64_t scalar(bench::Status& st, IAttachment* att, ITransaction* tra, const std::string& sql) {
    bench::Ref<IResultSet> rs(att->openCursor(&st, tra, 0, sql.c_str(), 3, nullptr, nullptr, nullptr, nullptr, 0));
    bench::Ref<IMessageMetadata> meta(rs->getMetadata(&st));
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    std::int64_t v = 0;
    if (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK &&
        *reinterpret_cast<short*>(&buf[meta->getNullOffset(&st, 0)]) == 0) {
        unsigned t = meta->getType(&st, 0) & ~1u;
        if (t == SQL_INT64) std::memcpy(&v, &buf[meta->getOffset(&st, 0)], 8);
        else if (t == SQL_LONG) v = *reinterpret_cast<std::int32_t*>(&buf[meta->getOffset(&st, 0)]);
    }
    rs->close(&st);
    rs.release();
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::EngineScope engine;
    if (argc != 4) {
        std::fprintf(stderr, "usage: floor_fetch LOCATION TABLE cast|blob|read|case\n");
        return 2;
    }
    const std::string location = argv[1], table = quoted(argv[2]), mode = argv[3];
    std::string stored = argv[2];  // as a string literal, for the catalog
    for (std::size_t at = 0; (at = stored.find('\'', at)) != std::string::npos; at += 2) stored.insert(at, 1, '\'');
    try {
        bench::Status st;
        bench::Ref<IAttachment> att = bench::attach(st, location);
        bench::Ref<ITransaction> tra = bench::start(st, att.get(), false);

        if (mode == "read") std::printf("count=%lld\n", static_cast<long long>(scalar(st, att.get(), tra.get(), "select count(*) from " + table)));

        std::vector<Column> all;
        {
            std::string sql = "select * from " + table;
            bench::Ref<IStatement> s(att->prepare(&st, tra.get(), 0, sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA));
            bench::Ref<IMessageMetadata> meta(s->getOutputMetadata(&st));
            all = describe(st, meta.get());
        }
        std::string list, lengths;
        for (const Column& c : all)
            if (c.type == SQL_BLOB && c.subType == 1)
                lengths += (lengths.empty() ? "max(octet_length(" : ", max(octet_length(") + quoted(c.name) + "))";
        std::int64_t longest = 1;
        if (mode != "blob" && !lengths.empty())
            longest = std::max<std::int64_t>(1, scalar(st, att.get(), tra.get(), "select " + lengths + " from " + table));
        for (const Column& c : all) {
            if (!list.empty()) list += ", ";
            const std::string n = std::to_string(longest), q = quoted(c.name);
            if (mode == "case" && c.type == SQL_BLOB && c.subType == 1)
                list += "case when octet_length(" + q + ") <= " + n + " then cast(" + q + " as varchar(" + n +
                        ") character set octets) end, case when octet_length(" + q + ") > " + n + " then " + q + " end";
            else if (mode != "blob" && c.type == SQL_BLOB && c.subType == 1)
                list += "cast(" + q + " as varchar(" + n + ") character set octets)";
            else
                list += quoted(c.name);
        }

        std::string orderBy;
        if (mode == "key") {
            const std::string keySql =
                "select trim(trailing from s.rdb$field_name) from rdb$relation_constraints c"
                " join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name"
                " where c.rdb$relation_name = '" + stored + "' and c.rdb$constraint_type = 'PRIMARY KEY'"
                " order by s.rdb$field_position";
            bench::Ref<IResultSet> rs(att->openCursor(&st, tra.get(), 0, keySql.c_str(), 3, nullptr, nullptr, nullptr, nullptr, 0));
            bench::Ref<IMessageMetadata> meta(rs->getMetadata(&st));
            std::vector<unsigned char> buf(meta->getMessageLength(&st));
            while (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) {
                const unsigned char* v = &buf[meta->getOffset(&st, 0)];
                std::string name(reinterpret_cast<const char*>(v) + 2, *reinterpret_cast<const std::uint16_t*>(v));
                orderBy += (orderBy.empty() ? " order by " : ", ") + quoted(name);
            }
            rs->close(&st);
            rs.release();
        }
        const std::string sql = "select " + list + " from " + table + orderBy;
        bench::Ref<IStatement> stmt(att->prepare(&st, tra.get(), 0, sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA));
        bench::Ref<IMessageMetadata> meta(stmt->getOutputMetadata(&st));
        const std::vector<Column> cols = describe(st, meta.get());
        std::vector<unsigned char> row(meta->getMessageLength(&st));
        std::vector<char> segment(4096);
        bench::Ref<IResultSet> rs(stmt->openCursor(&st, tra.get(), nullptr, nullptr, meta.get(), 0));

        std::uint64_t rows = 0, sum = 0;
        while (rs->fetchNext(&st, row.data()) == IStatus::RESULT_OK) {
            ++rows;
            for (const Column& c : cols) {
                if (*reinterpret_cast<const short*>(&row[c.nullOffset])) continue;
                if (c.type == SQL_VARYING) {
                    sum += *reinterpret_cast<const std::uint16_t*>(&row[c.offset]);
                } else if (c.type == SQL_BLOB) {
                    ISC_QUAD id;
                    std::memcpy(&id, &row[c.offset], sizeof id);
                    bench::Ref<IBlob> blob(att->openBlob(&st, tra.get(), &id, 0, nullptr));
                    unsigned got = 0;
                    for (;;) {
                        int r = blob->getSegment(&st, static_cast<unsigned>(segment.size()), segment.data(), &got);
                        if (r == IStatus::RESULT_NO_DATA) break;
                        sum += got;
                    }
                    blob->close(&st);
                    blob.release();
                } else {
                    sum += row[c.offset];
                }
            }
        }
        rs->close(&st);
        rs.release();
        tra->commit(&st);
        tra.release();
        att->detach(&st);
        att.release();
        std::printf("rows=%llu sum=%llu\n", static_cast<unsigned long long>(rows), static_cast<unsigned long long>(sum));
        return 0;
    } catch (const FbException& e) {
        std::fprintf(stderr, "floor_fetch: %s\n", bench::errorText(e).c_str());
        return 1;
    }
}
