// The import's floor: in one transaction, every row of a benchmark table deleted, then ROWS rows
// of typed values (made here, the rows bench/generate*.sql makes, see Rows.h) inserted.
//   floor_load LOCATION TABLE ROWS row     one prepared INSERT executed per row
//   floor_load LOCATION TABLE ROWS block   EXECUTE BLOCKs of as many INSERTs as a message of
//                                          60,000 bytes holds (at most 255), one more for the tail
// Text blobs are bound as VARCHARs, so the engine converts and no blob is created through the
// API: the cheapest way the server offers.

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
    if (argc != 5 || (std::string(argv[4]) != "row" && std::string(argv[4]) != "block")) {
        std::fprintf(stderr, "usage: floor_load LOCATION TABLE ROWS row|block\n");
        return 2;
    }
    const std::string location = argv[1];
    const std::int64_t rows = std::stoll(argv[3]);
    const bool block = std::string(argv[4]) == "block";
    try {
        const bench::TableRows& table = bench::TableRows::named(argv[2]);
        bench::Status st;
        bench::Ref<IAttachment> att = bench::attach(st, location);
        bench::Ref<ITransaction> tra = bench::start(st, att.get(), true);
        const std::string del = "delete from " + bench::quoted(table.name);
        att->execute(&st, tra.get(), 0, del.c_str(), 3, nullptr, nullptr, nullptr, nullptr);
        bench::Writer insert(st, att.get(), tra.get(), table, bench::Writer::Kind::Insert, block);
        if (block) std::fprintf(stderr, "rows a block: %u\n", insert.blockRows());
        std::vector<bench::Value> values;
        for (std::int64_t i = 1; i <= rows; ++i) {
            table.row(i, rows, false, values);
            insert.add(values);
        }
        insert.flush();
        tra->commit(&st);
        tra.release();
        att->detach(&st);
        att.release();
        std::printf("rows=%lld\n", static_cast<long long>(rows));
        return 0;
    } catch (const FbException& e) {
        std::fprintf(stderr, "floor_load: %s\n", bench::errorText(e).c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "floor_load: %s\n", e.what());
        return 1;
    }
}
