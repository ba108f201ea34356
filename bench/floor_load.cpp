// The import's floor: in one transaction, every row of BENCH deleted, then ROWS rows of typed
// values (made here, the same shapes bench/run generates in the engine) inserted.
//   floor_load LOCATION ROWS row     one prepared INSERT executed per row
//   floor_load LOCATION ROWS block   one prepared EXECUTE BLOCK of up to 255 INSERTs per
//                                    execution, a second one for the tail
// Both bind CHAR and the text blob as VARCHAR, so the engine converts and no blob is created
// through the API: the cheapest way the server offers.

#include "Fb.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Firebird;

namespace {

constexpr unsigned kColumns = 9;
constexpr unsigned kBlockRows = 255;
const char* const kTypes[kColumns] = {"integer",   "varchar(60)",      "varchar(10)", "date", "timestamp",
                                      "numeric(15,2)", "double precision", "smallint",    "varchar(200)"};

struct Slot {
    unsigned offset, nullOffset;
};

// Fills the values of row `i` into the slots of one row of the message.
class RowMaker {
public:
    explicit RowMaker(bench::Status& st) {
        IUtil* u = bench::master()->getUtilInterface();
        bornBase_ = u->encodeDate(1940, 1, 1);
        stampBase_ = u->encodeDate(2001, 1, 1);
        (void)st;
    }

    void fill(unsigned char* msg, const Slot* s, std::int64_t i) {
        auto null = [&](unsigned k, bool n) { *reinterpret_cast<short*>(msg + s[k].nullOffset) = n ? -1 : 0; };
        // Straight into the VARCHAR slot: no allocation per row in a floor.
        auto text = [&](unsigned k, const char* pattern, long long v, const char* tail) {
            std::uint16_t n = static_cast<std::uint16_t>(
                std::snprintf(reinterpret_cast<char*>(msg + s[k].offset + 2), 201, pattern, v, tail));
            std::memcpy(msg + s[k].offset, &n, 2);
        };
        const int m = static_cast<int>(i % 10);
        null(0, false);
        *reinterpret_cast<std::int32_t*>(msg + s[0].offset) = static_cast<std::int32_t>(i);

        null(1, m == 1);
        if (m != 1) text(1, "Nome %lld%s", i, i % 17 == 0 ? "\r\nlinha dois" : " da Silva");
        null(2, m == 2);
        if (m != 2) text(2, "C%lld%s", i * 7 % 100000, "");
        null(3, m == 3);
        *reinterpret_cast<ISC_DATE*>(msg + s[3].offset) = bornBase_ + static_cast<ISC_DATE>(i % 40000);
        null(4, m == 4);
        {
            std::int64_t ms = i * 86399;
            ISC_TIMESTAMP ts{stampBase_ + static_cast<ISC_DATE>(ms / 86400000),
                             static_cast<ISC_TIME>(ms % 86400000 * 10)};
            std::memcpy(msg + s[4].offset, &ts, sizeof ts);
        }
        null(5, m == 5);
        *reinterpret_cast<std::int64_t*>(msg + s[5].offset) = i * 7919 % 100000000 - 50000000;
        null(6, m == 6);
        *reinterpret_cast<double*>(msg + s[6].offset) = static_cast<double>(i - 500000) / 7.0;
        null(7, m == 7);
        *reinterpret_cast<std::int16_t*>(msg + s[7].offset) = static_cast<std::int16_t>(i % 65536 - 32768);
        null(8, m == 8);
        if (m != 8)
            text(8, "Nota %lld: texto curto do registro%s", i, i % 23 == 0 ? "\r\nsegunda linha" : "");
    }

private:
    ISC_DATE bornBase_, stampBase_;
};

struct Prepared {
    bench::Ref<IStatement> stmt;
    bench::Ref<IMessageMetadata> meta;
    std::vector<Slot> slots;
    std::vector<unsigned char> msg;
};

Prepared prepare(bench::Status& st, IAttachment* att, ITransaction* tra, unsigned rows) {
    std::string sql;
    if (rows == 0) {
        sql = "insert into BENCH values (?, ?, ?, ?, ?, ?, ?, ?, ?)";
    } else {
        std::string params, body;
        for (unsigned r = 0; r < rows; ++r) {
            body += "insert into BENCH values (";
            for (unsigned k = 0; k < kColumns; ++k) {
                char p[24];
                std::snprintf(p, sizeof p, "P%u_%u", r, k);
                if (!params.empty()) params += ", ";
                params.append(p).append(" ").append(kTypes[k]).append(" = ?");
                body.append(k ? ", :" : ":").append(p);
            }
            body += ");\n";
        }
        sql = "execute block (" + params + ") as begin\n" + body + "end";
    }
    Prepared p;
    p.stmt = bench::Ref<IStatement>(att->prepare(&st, tra, 0, sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA));
    bench::Ref<IMessageMetadata> in(p.stmt->getInputMetadata(&st));
    if (rows == 0) {
        // CHAR(10) and the blob as VARCHAR: any shorter text binds, the engine converts.
        bench::Ref<IMetadataBuilder> b(in->getBuilder(&st));
        b->setType(&st, 2, SQL_VARYING + 1);
        b->setLength(&st, 2, 10);
        b->setType(&st, 8, SQL_VARYING + 1);
        b->setLength(&st, 8, 200);
        b->setCharSet(&st, 8, 0);
        p.meta = bench::Ref<IMessageMetadata>(b->getMetadata(&st));
    } else {
        p.meta = std::move(in);
    }
    for (unsigned i = 0, n = p.meta->getCount(&st); i < n; ++i)
        p.slots.push_back({p.meta->getOffset(&st, i), p.meta->getNullOffset(&st, i)});
    p.msg.assign(p.meta->getMessageLength(&st), 0);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::EngineScope engine;
    if (argc != 4 || (std::string(argv[3]) != "row" && std::string(argv[3]) != "block")) {
        std::fprintf(stderr, "usage: floor_load LOCATION ROWS row|block\n");
        return 2;
    }
    const std::string location = argv[1];
    const std::int64_t rows = std::stoll(argv[2]);
    const bool block = std::string(argv[3]) == "block";
    try {
        bench::Status st;
        bench::Ref<IAttachment> att = bench::attach(st, location);
        bench::Ref<ITransaction> tra = bench::start(st, att.get(), true);
        RowMaker maker(st);
        att->execute(&st, tra.get(), 0, "delete from BENCH", 3, nullptr, nullptr, nullptr, nullptr);

        std::int64_t i = 1;
        if (!block) {
            Prepared p = prepare(st, att.get(), tra.get(), 0);
            for (; i <= rows; ++i) {
                maker.fill(p.msg.data(), p.slots.data(), i);
                p.stmt->execute(&st, tra.get(), p.meta.get(), p.msg.data(), nullptr, nullptr);
            }
        } else {
            Prepared full = prepare(st, att.get(), tra.get(), static_cast<unsigned>(std::min<std::int64_t>(kBlockRows, rows)));
            std::fprintf(stderr, "block message: %zu bytes\n", full.msg.size());
            const unsigned perBlock = static_cast<unsigned>(full.slots.size() / kColumns);
            for (; perBlock && rows - i + 1 >= perBlock; i += perBlock) {
                for (unsigned r = 0; r < perBlock; ++r)
                    maker.fill(full.msg.data(), full.slots.data() + r * kColumns, i + r);
                full.stmt->execute(&st, tra.get(), full.meta.get(), full.msg.data(), nullptr, nullptr);
            }
            if (i <= rows) {
                Prepared tail = prepare(st, att.get(), tra.get(), static_cast<unsigned>(rows - i + 1));
                for (unsigned r = 0; i <= rows; ++r, ++i) maker.fill(tail.msg.data(), tail.slots.data() + r * kColumns, i);
                tail.stmt->execute(&st, tra.get(), tail.meta.get(), tail.msg.data(), nullptr, nullptr);
            }
        }
        tra->commit(&st);
        tra.release();
        att->detach(&st);
        att.release();
        std::printf("rows=%lld\n", static_cast<long long>(rows));
        return 0;
    } catch (const FbException& e) {
        std::fprintf(stderr, "floor_load: %s\n", bench::errorText(e).c_str());
        return 1;
    }
}
