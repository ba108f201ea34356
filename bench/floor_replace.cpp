// The floor of the replace by difference: in one transaction, every row of a benchmark table
// read (text blobs cast to VARCHAR) and a digest of it kept by its key; then each of the ROWS
// rows the file holds (made here, see Rows.h) compared with its digest; the rows of keys the
// file no longer holds deleted, the rows that differ updated (every column but the key, as the
// tool writes them), the new ones inserted. What the tool does, written directly on the API.
//   floor_replace LOCATION TABLE ROWS none|some|all|moved row|block
//     none: the file holds the table's own rows; some: every 100th row changed; all: every one
//     (the table's NUMERIC column of TableRows::changed 1.00 more); moved: every 100th row
//     gone and as many new ones after the last (ROWS / 100 rows of the keys that follow)
//     row: one prepared statement a row; block: EXECUTE BLOCKs (see Writer.h)
// Prints the counts: rows read, unchanged, updated, inserted, deleted.

#include "Fb.h"
#include "Rows.h"
#include "Writer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace Firebird;

int main(int argc, char** argv) {
    const bench::EngineScope engine;
    const std::string change = argc == 6 ? argv[4] : "", how = argc == 6 ? argv[5] : "";
    if (argc != 6 ||
        (change != "none" && change != "some" && change != "all" && change != "moved") ||
        (how != "row" && how != "block")) {
        std::fprintf(stderr,
                     "usage: floor_replace LOCATION TABLE ROWS none|some|all|moved row|block\n");
        return 2;
    }
    const std::string location = argv[1];
    const std::int64_t rows = std::stoll(argv[3]);
    const bool block = how == "block";
    auto changed = [&](std::int64_t i) {
        return change == "all" || (change == "some" && i % 100 == 0);
    };
    // The rows the file holds: 1..last, but those it drops.
    const bool moved = change == "moved";
    const std::int64_t last = moved ? rows + rows / 100 : rows;
    auto inFile = [&](std::int64_t i) { return !moved || i > rows || i % 100 != 0; };
    try {
        const bench::TableRows& table = bench::TableRows::named(argv[2]);
        bench::Status st;
        bench::Ref<IAttachment> att = bench::attach(st, location);
        bench::Ref<ITransaction> tra = bench::start(st, att.get(), true);

        // The table's rows: the digest of each by the row its key names (0: none yet).
        std::string list;
        std::vector<bench::Field> columns;
        {
            const std::string sql = "select * from " + bench::quoted(table.name);
            bench::Ref<IStatement> s(att->prepare(&st, tra.get(), 0, sql.c_str(), 3,
                                                  IStatement::PREPARE_PREFETCH_METADATA));
            bench::Ref<IMessageMetadata> meta(s->getOutputMetadata(&st));
            columns = bench::fieldsOf(st, meta.get());
        }
        for (const bench::Field& c : columns)
            list += (list.empty() ? "" : ", ") +
                    (c.textBlob() ? "cast(" + bench::quoted(c.name) + " as varchar(" +
                                        std::to_string(table.longestOf(
                                            static_cast<unsigned>(&c - columns.data()))) +
                                        ") character set octets)"
                                  : bench::quoted(c.name));
        const std::string sql = "select " + list + " from " + bench::quoted(table.name);
        bench::Ref<IStatement> select(
            att->prepare(&st, tra.get(), 0, sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA));
        bench::Ref<IMessageMetadata> meta(select->getOutputMetadata(&st));
        const std::vector<bench::Field> fields = bench::fieldsOf(st, meta.get());
        std::vector<unsigned char> msg(meta->getMessageLength(&st)), made(msg.size());
        std::vector<std::uint64_t> digest(static_cast<std::size_t>(last) + 1, 0);
        std::vector<std::vector<std::int64_t>> dropped;
        std::vector<std::int64_t> key(table.key.size());
        std::uint64_t read = 0;
        {
            bench::Ref<IResultSet> rs(
                select->openCursor(&st, tra.get(), nullptr, nullptr, meta.get(), 0));
            while (rs->fetchNext(&st, msg.data()) == IStatus::RESULT_OK) {
                ++read;
                for (std::size_t j = 0; j < table.key.size(); ++j) {
                    const bench::Field& f = fields[table.key[j]];
                    std::int32_t v;
                    std::memcpy(&v, &msg[f.offset], 4);
                    key[j] = v;
                }
                const std::int64_t r = table.rowOf(key);
                if (r < 1 || r > last || !inFile(r))
                    dropped.push_back(key);
                else
                    digest[static_cast<std::size_t>(r)] = bench::rowDigest(fields, msg.data()) | 1;
            }
            rs->close(&st);
            rs.release();
        }

        // The file's rows against them.
        std::vector<std::int64_t> updates, inserts;
        std::vector<bench::Value> values;
        std::uint64_t unchanged = 0;
        for (std::int64_t i = 1; i <= last; ++i) {
            if (!inFile(i)) continue;
            table.row(i, rows, changed(i), values);
            for (std::size_t k = 0; k < fields.size(); ++k)
                bench::store(values[k], fields[k], made.data());
            const std::uint64_t held = digest[static_cast<std::size_t>(i)];
            if (held == 0)
                inserts.push_back(i);
            else if (held != (bench::rowDigest(fields, made.data()) | 1))
                updates.push_back(i);
            else
                ++unchanged;
        }

        if (!dropped.empty()) {
            bench::Writer del(st, att.get(), tra.get(), table, bench::Writer::Kind::Delete, block);
            values.assign(table.columns, {});
            for (const auto& k : dropped) {
                for (std::size_t j = 0; j < table.key.size(); ++j)
                    values[table.key[j]].integer(k[j]);
                del.add(values);
            }
            del.flush();
        }
        if (!updates.empty()) {
            bench::Writer update(st, att.get(), tra.get(), table, bench::Writer::Kind::Update,
                                 block);
            for (std::int64_t i : updates) {
                table.row(i, rows, changed(i), values);
                update.add(values);
            }
            update.flush();
        }
        if (!inserts.empty()) {
            bench::Writer insert(st, att.get(), tra.get(), table, bench::Writer::Kind::Insert,
                                 block);
            for (std::int64_t i : inserts) {
                table.row(i, rows, changed(i), values);
                insert.add(values);
            }
            insert.flush();
        }
        tra->commit(&st);
        tra.release();
        att->detach(&st);
        att.release();
        std::printf("read=%llu unchanged=%llu updated=%zu inserted=%zu deleted=%zu\n",
                    static_cast<unsigned long long>(read),
                    static_cast<unsigned long long>(unchanged), updates.size(), inserts.size(),
                    dropped.size());
        return 0;
    } catch (const FbException& e) {
        std::fprintf(stderr, "floor_replace: %s\n", bench::errorText(e).c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "floor_replace: %s\n", e.what());
        return 1;
    }
}
