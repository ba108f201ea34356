// The export's floor: every row of a table fetched into one reused message buffer, nothing
// formatted or written.
//   floor_fetch LOCATION TABLE cast [N]  text blobs cast to VARCHAR(N) in the select (N1,N2,...:
//                                     one for each text blob column); without N, each from its
//                                     longest value (one extra scan first)
//   floor_fetch LOCATION TABLE blob   text blobs read through the blob API, 4 KiB segments
//   floor_fetch LOCATION TABLE read [N]  select count(*), then as cast: the read after an import
//   floor_fetch LOCATION TABLE case [N]  as cast, but each text blob as two columns, inline when
//                                     octet_length <= n and the blob otherwise: what that
//                                     shape costs over the plain cast
//   floor_fetch LOCATION TABLE key    as cast, in primary-key order: the floor of an export,
//                                     which writes its rows in that order
//   floor_fetch LOCATION TABLE count  select count(*) alone: the next reader of the table
//   floor_fetch LOCATION TABLE hold   a snapshot transaction that counts the rows, says
//                                     "held" and stays open until its standard input ends:
//                                     the reader that keeps a desktop program's view all day
// Prints the row count and a checksum of the bytes seen.

#include "Fb.h"

#include <algorithm>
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
        cols.push_back({meta->getField(&st, i), meta->getType(&st, i) & ~1u,
                        meta->getOffset(&st, i), meta->getNullOffset(&st, i),
                        meta->getLength(&st, i), meta->getSubType(&st, i)});
    return cols;
}

// The integers of a query's first row (0 for a null).
std::vector<std::int64_t> scalars(bench::Status& st, IAttachment* att, ITransaction* tra,
                                  const std::string& sql) {
    bench::Ref<IResultSet> rs(
        att->openCursor(&st, tra, 0, sql.c_str(), 3, nullptr, nullptr, nullptr, nullptr, 0));
    bench::Ref<IMessageMetadata> meta(rs->getMetadata(&st));
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    std::vector<std::int64_t> out(meta->getCount(&st), 0);
    if (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK)
        for (unsigned i = 0; i < out.size(); ++i) {
            if (*reinterpret_cast<short*>(&buf[meta->getNullOffset(&st, i)])) continue;
            const unsigned t = meta->getType(&st, i) & ~1u;
            if (t == SQL_INT64)
                std::memcpy(&out[i], &buf[meta->getOffset(&st, i)], 8);
            else if (t == SQL_LONG)
                out[i] = *reinterpret_cast<std::int32_t*>(&buf[meta->getOffset(&st, i)]);
        }
    rs->close(&st);
    rs.release();
    return out;
}

std::int64_t scalar(bench::Status& st, IAttachment* att, ITransaction* tra,
                    const std::string& sql) {
    bench::Ref<IResultSet> rs(
        att->openCursor(&st, tra, 0, sql.c_str(), 3, nullptr, nullptr, nullptr, nullptr, 0));
    bench::Ref<IMessageMetadata> meta(rs->getMetadata(&st));
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    std::int64_t v = 0;
    if (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK &&
        *reinterpret_cast<short*>(&buf[meta->getNullOffset(&st, 0)]) == 0) {
        unsigned t = meta->getType(&st, 0) & ~1u;
        if (t == SQL_INT64)
            std::memcpy(&v, &buf[meta->getOffset(&st, 0)], 8);
        else if (t == SQL_LONG)
            v = *reinterpret_cast<std::int32_t*>(&buf[meta->getOffset(&st, 0)]);
    }
    rs->close(&st);
    rs.release();
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::EngineScope engine;
    if (argc != 4 && argc != 5) {
        std::fprintf(
            stderr, "usage: floor_fetch LOCATION TABLE cast|blob|read|case|key [N] | count|hold\n");
        return 2;
    }
    const std::string location = argv[1], table = quoted(argv[2]), mode = argv[3];
    std::string stored = argv[2];  // as a string literal, for the catalog
    for (std::size_t at = 0; (at = stored.find('\'', at)) != std::string::npos; at += 2)
        stored.insert(at, 1, '\'');
    // "N" or "N1,N2,...": the VARCHAR of each text blob column in turn (the last one for the rest).
    std::vector<std::int64_t> given;
    if (argc == 5)
        for (std::string rest = argv[4]; !rest.empty();) {
            const std::size_t comma = rest.find(',');
            given.push_back(std::stoll(rest.substr(0, comma)));
            rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        }
    try {
        bench::Status st;
        bench::Ref<IAttachment> att = bench::attach(st, location);
        bench::Ref<ITransaction> tra = bench::start(st, att.get(), false, mode == "hold");

        if (mode == "read" || mode == "count" || mode == "hold")
            std::printf("count=%lld\n",
                        static_cast<long long>(
                            scalar(st, att.get(), tra.get(), "select count(*) from " + table)));
        if (mode == "count" || mode == "hold") {
            if (mode == "hold") {
                std::printf("held\n");
                std::fflush(stdout);
                while (std::getchar() != EOF) {
                }
            }
            tra->commit(&st);
            tra.release();
            att->detach(&st);
            att.release();
            return 0;
        }

        std::vector<Column> all;
        {
            std::string sql = "select * from " + table;
            bench::Ref<IStatement> s(att->prepare(&st, tra.get(), 0, sql.c_str(), 3,
                                                  IStatement::PREPARE_PREFETCH_METADATA));
            bench::Ref<IMessageMetadata> meta(s->getOutputMetadata(&st));
            all = describe(st, meta.get());
        }
        // Each text blob's VARCHAR: as given, or from its longest value.
        std::vector<std::int64_t> longest;
        std::string list, lengths;
        for (const Column& c : all)
            if (c.type == SQL_BLOB && c.subType == 1) {
                lengths += (lengths.empty() ? "max(octet_length(" : ", max(octet_length(") +
                           quoted(c.name) + "))";
                longest.push_back(1);
            }
        if (!given.empty()) {
            for (std::size_t i = 0; i < longest.size(); ++i)
                longest[i] = given[std::min(i, given.size() - 1)];
        } else if (mode != "blob" && !lengths.empty()) {
            longest = scalars(st, att.get(), tra.get(), "select " + lengths + " from " + table);
            for (std::int64_t& n : longest) n = std::max<std::int64_t>(n, 1);
        }
        std::size_t blobs = 0;
        for (const Column& c : all) {
            if (!list.empty()) list += ", ";
            const std::string q = quoted(c.name);
            const bool text = c.type == SQL_BLOB && c.subType == 1;
            const std::string n = text ? std::to_string(longest[blobs++]) : "";
            if (mode == "case" && text)
                list += "case when octet_length(" + q + ") <= " + n + " then cast(" + q +
                        " as varchar(" + n +
                        ") character set octets) end, case when octet_length(" + q + ") > " + n +
                        " then " + q + " end";
            else if (mode != "blob" && text)
                list += "cast(" + q + " as varchar(" + n + ") character set octets)";
            else
                list += quoted(c.name);
        }

        std::string orderBy;
        if (mode == "key") {
            const std::string keySql =
                "select trim(trailing from s.rdb$field_name) from rdb$relation_constraints c"
                " join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name"
                " where c.rdb$relation_name = '" +
                stored +
                "' and c.rdb$constraint_type = 'PRIMARY KEY'"
                " order by s.rdb$field_position";
            bench::Ref<IResultSet> rs(att->openCursor(&st, tra.get(), 0, keySql.c_str(), 3, nullptr,
                                                      nullptr, nullptr, nullptr, 0));
            bench::Ref<IMessageMetadata> meta(rs->getMetadata(&st));
            std::vector<unsigned char> buf(meta->getMessageLength(&st));
            while (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) {
                const unsigned char* v = &buf[meta->getOffset(&st, 0)];
                std::string name(reinterpret_cast<const char*>(v) + 2,
                                 *reinterpret_cast<const std::uint16_t*>(v));
                orderBy += (orderBy.empty() ? " order by " : ", ") + quoted(name);
            }
            rs->close(&st);
            rs.release();
        }
        const std::string sql = "select " + list + " from " + table + orderBy;
        bench::Ref<IStatement> stmt(
            att->prepare(&st, tra.get(), 0, sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA));
        bench::Ref<IMessageMetadata> meta(stmt->getOutputMetadata(&st));
        const std::vector<Column> cols = describe(st, meta.get());
        std::vector<unsigned char> row(meta->getMessageLength(&st));
        std::vector<char> segment(4096);
        bench::Ref<IResultSet> rs(
            stmt->openCursor(&st, tra.get(), nullptr, nullptr, meta.get(), 0));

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
                        int r = blob->getSegment(&st, static_cast<unsigned>(segment.size()),
                                                 segment.data(), &got);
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
        std::printf("rows=%llu sum=%llu\n", static_cast<unsigned long long>(rows),
                    static_cast<unsigned long long>(sum));
        return 0;
    } catch (const FbException& e) {
        std::fprintf(stderr, "floor_fetch: %s\n", bench::errorText(e).c_str());
        return 1;
    }
}
