// Two programs on one database, and an operator's Ctrl+C: exports at once each write a whole
// file, an export is one moment of its table whatever commits meanwhile, a table that others
// refer to reloads without touching them, and a signal ends a run the way a cancel does.

#include "db/Catalog.h"
#include "tests/reliability/Common.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"
#include "transfer/Export.h"
#include "transfer/Import.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using reliability::TableState;
using testsupport::Engine;
using testsupport::readFile;
using testsupport::TestDb;
using testsupport::writeFile;

// The formats for transfers made inside this process. Programs started as children get
// LC_ALL=pt_BR.UTF-8 instead, and the first test compares the files of both byte by byte, so the
// two must agree.
const values::RegionalFormats BR = values::RegionalFormats::brazilian();

// Part of test names as well as of recorded figures, so it must keep to letters, digits and
// underscores, which is what GoogleTest accepts in a name.
std::string engineName(Engine e) {
    return e == Engine::Server ? "Tcp" : "Embedded";
}

// Embedded cases run even when no server is reachable; only server cases are skipped.
bool skipServer(Engine e) {
    return e == Engine::Server && !testsupport::serverUnavailable().empty();
}

// Row 1 is 1, 'Nome 1 da Silva Pereira de Souza', 1.25 and 1990-01-02. The number in each row
// makes rows distinct, so a lost or repeated one shows in a comparison of files or states.
void prepare(TestDb& db, std::uint64_t rows) {
    db.run(
        "create table T (ID integer not null primary key, NOME varchar(60), VALOR numeric(15,2), "
        "DATA date);");
    reliability::fillTable(db.connection(), "T", rows,
                           ":i, 'Nome ' || :i || ' da Silva Pereira de Souza', :i * 1.25, "
                           "dateadd(:i day to date '1990-01-01')");
}

// ---- Exports at once

TEST(ConcurrentExports, EachWritesAWholeFileAndTheLastRenameWins) {
    // The test keeps its own connection open while two programs work on the database, so the case
    // goes through the server.
    if (skipServer(Engine::Server)) GTEST_SKIP() << testsupport::serverUnavailable();
    TestDb db({}, Engine::Server);
    prepare(db, 150000);
    const fs::path target = db.dir().path() / "T.TXT";
    // The reference is made by an export that runs alone; each file written under competition must
    // equal it byte for byte.
    transfer::exportTable(db.connection(), "T", db.dir().folder(), BR);
    const std::string complete = readFile(target);
    const std::vector<std::string> args = {reliability::toolPath(), "export", "T"};
    const std::vector<std::string> env = {"ZEV_DIR=" + db.dir().folder(), "LC_ALL=pt_BR.UTF-8"};

    const int trials = reliability::trials(3, 10);
    int held = 0;
    for (int t = 0; t < trials; ++t) {
        // Without this, the file of the trial before could pass for this trial's result.
        fs::remove(target);
        reliability::Running first({.args = args, .env = env});
        // The second starts while the first writes.
        for (int i = 0; i < 2000 && transfer::OutputFile::temporariesOf(target).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Started even if no temporary file showed up within 2000 waits of a millisecond. The two
        // may then overlap less, but the checks below hold either way.
        reliability::Running second({.args = args, .env = env});
        const auto a = first.wait(), b = second.wait();
        EXPECT_EQ(a.exitCode, 0) << a.err;
        EXPECT_EQ(b.exitCode, 0) << b.err;
        // Both programs export the same unchanged table, so it does not matter whose rename came
        // last: either file must be the complete one, and a mixture or a cut file would differ.
        const bool whole = readFile(target) == complete;
        EXPECT_TRUE(whole) << "trial " << t;
        EXPECT_TRUE(transfer::OutputFile::temporariesOf(target).empty());
        // A trial counts as held only when both programs succeeded, the file is whole and no
        // temporary file is left. The checks above report a failure, while this sum goes into the
        // recorded figures.
        held += a.exitCode == 0 && b.exitCode == 0 && whole &&
                transfer::OutputFile::temporariesOf(target).empty();
    }
    reliability::record("concurrent-exports",
                        {std::to_string(trials), std::to_string(held), "150000"});
}

// ---- One moment of the table

enum class Meanwhile { Transfers, TableReplaced };

struct SnapshotCase {
    Meanwhile meanwhile;
    Engine engine;
};

// The table starts with 20000 rows of 100, a total of 2,000,000. The expected file is that
// starting state, although five commits follow while it is being written.
class ExportSnapshot : public testing::TestWithParam<SnapshotCase> {};

// Another program commits while the export reads: transfers between the first and the last
// row (the total never changes), or a whole new set of rows.
TEST_P(ExportSnapshot, TheFileIsOneMomentOfTheTable) {
    const SnapshotCase c = GetParam();
    if (skipServer(c.engine)) GTEST_SKIP() << testsupport::serverUnavailable();
    constexpr int kRows = 20000;
    TestDb db("create table CONTAS (ID integer not null primary key, SALDO integer not null);",
              c.engine);
    reliability::fillTable(db.connection(), "CONTAS", kRows, ":i, 100");
    // A second connection within this process, so the same case can run on the embedded engine and
    // on the server.
    db::Connection other = db::Connection::open(db.params());
    int commits = 0;
    // At the first report the export has read some rows and not yet the last ones.
    auto meanwhile = [&](transfer::Stage, std::uint64_t) {
        // The first report makes all five commits before it returns to the export; later reports
        // find the count at 5 and do nothing.
        while (commits < 5) {
            ++commits;
            db::Transaction tra = other.startWrite();
            // Each pair moves 10 from the first row to the last, so every committed state has the
            // same total. An export that read row 1 before the five commits and row 20000 after
            // them would find 100 and 150, a total of 2,000,050.
            if (c.meanwhile == Meanwhile::Transfers) {
                tra.execute("update CONTAS set SALDO = SALDO - 10 where ID = 1");
                tra.execute("update CONTAS set SALDO = SALDO + 10 where ID = " +
                            std::to_string(kRows));
            } else {
                // Each round uses keys of its own: the first makes 20001 to 40000, the fifth
                // 100001 to 120000. With 7 in each new row, a file with any of them misses the
                // expected total or row count; a complete new set would add up to just 140,000.
                tra.execute("delete from CONTAS");
                tra.execute("execute block as declare i integer = 1; begin while (i <= " +
                            std::to_string(kRows) + ") do begin insert into CONTAS values (:i + " +
                            std::to_string(kRows * commits) + ", 7); i = i + 1; end end");
            }
            tra.commit();  // a writer is never held up by the export
        }
        return true;
    };
    transfer::exportTable(db.connection(), "CONTAS", db.dir().folder(), BR, nullptr, meanwhile);
    // If the export never reported, nothing was committed meanwhile and the checks below would
    // prove nothing, so the test stops here.
    ASSERT_EQ(commits, 5) << "the export ended before the other program could commit";

    std::uint64_t rows = 0, total = 0;
    std::set<std::string> ids;
    const std::string lines = testsupport::dataLines(readFile(db.dir().path() / "CONTAS.TXT"));
    // Walks the data lines, each of which must end in "\r\n"; the position moves past those two
    // characters to the next line.
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find("\r\n", at);
        const std::string line = lines.substr(at, end - at);
        at = end + 2;
        // The key ends at the first delimiter, which is five characters long, so the balance
        // starts at cut + 5. The number conversion stops by itself at the delimiter after the
        // balance.
        const std::size_t cut = line.find("|@#&*");
        ids.insert(line.substr(0, cut));
        total += std::stoull(line.substr(cut + 5));
        ++rows;
    }
    EXPECT_EQ(rows, static_cast<std::uint64_t>(kRows));
    // The set keeps one copy of each key, so it is smaller than the row count when a key appears
    // twice.
    EXPECT_EQ(ids.size(), rows) << "a key written twice";
    EXPECT_EQ(total, 100u * kRows) << "a total the table never held";
    // Repeats the three checks as one value, because a failed EXPECT does not stop the test and
    // the figures should show the failure too.
    const bool held = rows == kRows && ids.size() == rows && total == 100u * kRows;
    reliability::record(
        "snapshot", {std::string(c.meanwhile == Meanwhile::Transfers ? "transfers" : "replaced") +
                         "_" + engineName(c.engine),
                     held ? "held" : "FAILED"});
}

// Both kinds of change run on both engines, with names such as Transfers_Embedded. The names must
// differ from each other, so each joins both parameters.
INSTANTIATE_TEST_SUITE_P(Export, ExportSnapshot,
                         testing::Values(SnapshotCase{Meanwhile::Transfers, Engine::Embedded},
                                         SnapshotCase{Meanwhile::Transfers, Engine::Server},
                                         SnapshotCase{Meanwhile::TableReplaced, Engine::Embedded},
                                         SnapshotCase{Meanwhile::TableReplaced, Engine::Server}),
                         [](const auto& i) {
                             return std::string(i.param.meanwhile == Meanwhile::Transfers
                                                    ? "Transfers"
                                                    : "TableReplaced") +
                                    "_" + engineName(i.param.engine);
                         });

// ---- A table others refer to, at scale

class ReferencedTable : public testing::TestWithParam<Engine> {};

// The two references react differently to a deleted order: its items are deleted with it, its
// notes lose the reference. An import that deleted and inserted all orders again would therefore
// empty ITENS and clear NOTAS, even if PEDIDOS came out the same.
TEST_P(ReferencedTable, ReloadsWithoutTouchingWhatRefersToTheKeysItKeeps) {
    if (skipServer(GetParam())) GTEST_SKIP() << testsupport::serverUnavailable();
    const int orders = reliability::trials(20000, 100000);
    TestDb db(
        "create table PEDIDOS (ID integer not null primary key, CLIENTE varchar(40), TOTAL "
        "numeric(15,2));"
        "create table ITENS (ID integer not null primary key,"
        " PEDIDO integer not null references PEDIDOS (ID) on delete cascade, QTD integer);"
        "create table NOTAS (ID integer not null primary key,"
        " PEDIDO integer references PEDIDOS (ID) on delete set null);",
        GetParam());
    reliability::fillTable(db.connection(), "PEDIDOS", orders, ":i, 'Cliente ' || :i, :i * 2.5");
    // Gives each order exactly two items. With 20000 orders, items 1 and 20001 both refer to order
    // 2, and items 20000 and 40000 to order 1.
    reliability::fillTable(db.connection(), "ITENS", 2 * orders,
                           ":i, 1 + mod(:i, " + std::to_string(orders) + "), :i");
    // Note i refers to order 2 * i, so only even orders have a note, and the last note refers to
    // the last order.
    reliability::fillTable(db.connection(), "NOTAS", orders / 2, ":i, 2 * :i");
    // Taken before any import; all three tables must still match after the unchanged file is
    // loaded.
    const TableState items = reliability::stateOf(db.connection(), "ITENS"),
                     notes = reliability::stateOf(db.connection(), "NOTAS"),
                     before = reliability::stateOf(db.connection(), "PEDIDOS");
    transfer::exportTable(db.connection(), "PEDIDOS", db.dir().folder(), BR);
    const fs::path file = db.dir().path() / "PEDIDOS.TXT";

    // The unchanged file changes nothing anywhere.
    transfer::importTable(db.connection(), file, BR);
    bool held = reliability::stateOf(db.connection(), "ITENS") == items &&
                reliability::stateOf(db.connection(), "NOTAS") == notes &&
                reliability::stateOf(db.connection(), "PEDIDOS") == before;
    EXPECT_TRUE(held);

    // Every tenth order left out: only its items go, only its notes lose the reference.
    std::string text, line;
    {
        const std::string all = readFile(file);
        std::size_t at = 0;
        for (int n = 0; at < all.size(); ++n) {
            const std::size_t end = all.find("\r\n", at) + 2;
            line = all.substr(at, end - at);
            at = end;
            // The first three lines are the head of the file and are kept. They have to be tested
            // first, since std::stoi throws on a line that does not start with a number. From
            // there on, a key such as 10 or 20 drops its line.
            if (n >= 3 && std::stoi(line.substr(0, line.find('|'))) % 10 == 0) continue;
            text += line;
        }
    }
    writeFile(file, text);
    // Asked while the table still holds all the orders: with 20000 of them, 2000 are to be removed
    // and 18000 are unchanged. The import that applies the file follows below.
    const auto check =
        transfer::importTable(db.connection(), file, BR, {}, transfer::ImportMode::Check);
    const std::uint64_t gone = static_cast<std::uint64_t>(orders / 10);
    EXPECT_EQ(check.removed, gone);
    EXPECT_EQ(check.unchanged, orders - gone);
    EXPECT_EQ(check.changed, 0u);
    EXPECT_EQ(check.added, 0u);
    transfer::importTable(db.connection(), file, BR);
    db::Transaction tra = db.connection().startRead();
    const std::uint64_t itemsLeft = db::rowCount(tra, "ITENS"),
                        itemsOfGone = db::rowCount(tra, "ITENS", "mod(PEDIDO, 10) = 0"),
                        unlinked = db::rowCount(tra, "NOTAS", "PEDIDO is null");
    tra.commit();
    // Two items go with each removed order: of 40000 items, 36000 are left.
    EXPECT_EQ(itemsLeft, 2u * orders - 2u * gone);
    // The count of items alone could hide wrong ones being deleted; this shows that those left do
    // not belong to a removed order.
    EXPECT_EQ(itemsOfGone, 0u);
    // Note i refers to order 2 * i, which is a multiple of ten when i is a multiple of five. With
    // 10000 notes, 2000 lose their order.
    EXPECT_EQ(unlinked, static_cast<std::uint64_t>(orders / 2 / 5));
    held = held && check.removed == gone && itemsLeft == 2u * orders - 2u * gone &&
           itemsOfGone == 0 && unlinked == static_cast<std::uint64_t>(orders / 2 / 5);
    reliability::record("referenced",
                        {engineName(GetParam()), held ? "held" : "FAILED", std::to_string(orders),
                         std::to_string(2 * orders), std::to_string(orders / 2)});
}

// Runs on both engines, since each has to keep the references intact.
INSTANTIATE_TEST_SUITE_P(Import, ReferencedTable, testing::Values(Engine::Embedded, Engine::Server),
                         [](const auto& i) { return engineName(i.param); });

// ---- The database's size over repeated imports

class RepeatedImports : public testing::TestWithParam<Engine> {};

// Loads the same file again and again and watches the database file. The connection stays open
// throughout, so the room of replaced rows has to be reused while the database is in use.
TEST_P(RepeatedImports, KeepTheDatabaseSizeBounded) {
    if (skipServer(GetParam())) GTEST_SKIP() << testsupport::serverUnavailable();
    TestDb db(
        "create table T (ID integer not null primary key, NOME varchar(60), NOTAS blob sub_type "
        "text);",
        GetParam());
    reliability::fillTable(db.connection(), "T", 100000,
                           ":i, 'Nome ' || :i || ' da Silva', 'notas do registro ' || :i");
    transfer::exportTable(db.connection(), "T", db.dir().folder(), BR);
    // The name of the database file differs by engine in the case of its first letter, which
    // matters on a file system that tells the two apart.
    const fs::path database =
        db.dir().path() / (GetParam() == Engine::Server ? "Zev.gdb" : "zev.gdb");
    // At least two imports are needed, because the size after the second one is the measure for
    // the last.
    const int imports = reliability::trials(6, 14);
    std::vector<std::uintmax_t> sizes;
    for (int i = 0; i < imports; ++i) {
        transfer::importTable(db.connection(), db.dir().path() / "T.TXT", BR);
        sizes.push_back(fs::file_size(database));
    }
    // The first imports take the room one set of replaced rows needs; later ones reuse it.
    EXPECT_LE(sizes.back(), sizes[1] + sizes[1] / 10) << sizes.front() << " .. " << sizes.back();
    // The tolerance is a tenth of the size after the second import: 50,000,000 bytes there would
    // allow 55,000,000 at the end. The first, second and last sizes are recorded, so growth can be
    // read from the figures even when the check holds.
    reliability::record("growth", {engineName(GetParam()),
                                   sizes.back() <= sizes[1] + sizes[1] / 10 ? "held" : "FAILED",
                                   std::to_string(imports), std::to_string(sizes.front()),
                                   std::to_string(sizes[1]), std::to_string(sizes.back())});
}

INSTANTIATE_TEST_SUITE_P(Import, RepeatedImports, testing::Values(Engine::Embedded, Engine::Server),
                         [](const auto& i) { return engineName(i.param); });

// ---- Imports at once, and a table another user holds

// A parent, its child and the parent again, by three programs at once through the server:
// they run one after the other (none refused, none waiting forever), and each says it waits.
TEST(ImportsAtOnce, ParentChildAndTheSameTableRunOneAfterTheOther) {
    // Three programs and the test's own connection use the database at once, so this needs the
    // server.
    if (skipServer(Engine::Server)) GTEST_SKIP() << testsupport::serverUnavailable();
    TestDb db(
        "create table PAI (ID integer not null primary key, T varchar(40));"
        "create table FILHO (ID integer not null primary key,"
        " PAI integer not null references PAI (ID) on delete cascade, Q integer);",
        Engine::Server);
    const std::uint64_t parents = 20000;
    reliability::fillTable(db.connection(), "PAI", parents, ":i, 'antigo ' || :i");
    // Each of the 20000 parents gets two children. The cascade on the reference means a parent
    // wrongly deleted would take its children with it, which the final count would show.
    reliability::fillTable(db.connection(), "FILHO", 2 * parents,
                           ":i, 1 + mod(:i, " + std::to_string(parents) + "), :i");
    // Two files for the same table need the same name, PAI.TXT, so the second one gets a folder of
    // its own.
    const fs::path other = db.dir().path() / "outro";
    fs::create_directory(other);
    auto parentFile = [&](const fs::path& path, const std::string& word) {
        writeFile(path, reliability::tableFile({"ID", "T"}, parents,
                                               [&](std::uint64_t i, reliability::Row& v) {
                                                   v[0] = std::to_string(i);
                                                   // In trial 0 the first file holds texts such as
                                                   // "primeiro 0 17". The first word tells which file a
                                                   // row came from, and the last number is its key.
                                                   v[1] = word + " " + std::to_string(i);
                                               }));
    };
    const std::vector<std::string> env = {"ZEV_DIR=" + db.dir().folder(), "LC_ALL=pt_BR.UTF-8"};
    const int trials = reliability::trials(3, 10);
    int held = 0, waited = 0;
    for (int t = 0; t < trials; ++t) {
        // The trial number is part of the texts, so each trial brings rows that differ from what
        // the table holds and the imports have work to do.
        parentFile(db.dir().path() / "PAI.TXT", "primeiro " + std::to_string(t));
        parentFile(other / "PAI.TXT", "segundo " + std::to_string(t));
        writeFile(db.dir().path() / "FILHO.TXT",
                  reliability::tableFile({"ID", "PAI", "Q"}, 2 * parents,
                                         [&](std::uint64_t i, reliability::Row& v) {
                                             v[0] = std::to_string(i);
                                             // The remainder keeps the parent between 1 and 20000,
                                             // so the reference can always be satisfied. The trial
                                             // number shifts it: child 1 belongs to parent 2 in
                                             // trial 0 and to parent 3 in trial 1.
                                             v[1] = std::to_string(1 + (i + t) % parents);
                                             v[2] = std::to_string(i + t);
                                         }));
        // The two minutes are only a bound: programs that wait for each other forever are killed
        // and fail the test instead of hanging it.
        auto import = [&](const fs::path& f) {
            return reliability::RunOptions{.args = {reliability::toolPath(), "import", f.string()},
                                           .env = env,
                                           .killAfter = std::chrono::seconds(120)};
        };
        // All three are started before the first wait, so they compete for the two tables.
        reliability::Running a(import(db.dir().path() / "PAI.TXT")),
            b(import(db.dir().path() / "FILHO.TXT")), c(import(other / "PAI.TXT"));
        // Waiting in turn does not hold up the others, because their output goes to files and does
        // not need a reader.
        const std::vector<reliability::RunResult> runs = {a.wait(), b.wait(), c.wait()};
        bool ok = true;
        for (const auto& r : runs) {
            EXPECT_FALSE(r.killed) << "still running after two minutes";
            EXPECT_EQ(r.exitCode, 0) << r.err;
            // The system's own text, then what the load did to its table.
            EXPECT_EQ(r.out.rfind("Gerado Com Sucesso! Tabela ", 0), 0u) << r.out << r.err;
            ok = ok && !r.killed && r.exitCode == 0;
            // Adds one for each program that said it waited, over all trials. Which of the three
            // waits depends on timing, so no single program is required to.
            waited +=
                r.err.find("Aguardando outro usuário liberar a tabela...") != std::string::npos;
        }
        // The parent is one of the two files whole; every child is there, under its parent.
        const std::string words =
            db.dump("select count(distinct substring(T from 1 for position(' ' in T))) from PAI");
        // The query cuts each text at its first space and counts the different words. Exactly one
        // means all rows come from one file; a mixture of "primeiro" and "segundo" would give 2.
        EXPECT_EQ(words, "1\n");
        // The join leaves out a child without a parent, so 40000 shows both that no child is
        // missing and that each has its parent.
        EXPECT_EQ(db.dump("select count(*) from FILHO f join PAI p on p.ID = f.PAI"),
                  std::to_string(2 * parents) + "\n");
        held += ok && words == "1\n";
    }
    // If none ever waited, the programs did not meet and the trials say nothing about taking
    // turns.
    EXPECT_GT(waited, 0) << "no program said it waited";
    reliability::record("imports-at-once",
                        {std::to_string(trials), std::to_string(held), std::to_string(waited)});
}

// Another user's change holds the table: the import says it waits, gives up after the
// settings' limit with the reason, and ends at once on a signal; nothing changes either way.
TEST(TableHeld, TheWaitIsSaidBoundedAndEndsAtASignal) {
    if (skipServer(Engine::Server)) GTEST_SKIP() << testsupport::serverUnavailable();
    TestDb db(
        "create table T (ID integer not null primary key, NOME varchar(20));"
        "insert into T values (1, 'um'); insert into T values (2, 'dois');",
        Engine::Server);
    // The file changes row 1 and leaves out row 2, so the import has to remove row 2, the very row
    // the other user holds below.
    writeFile(db.dir().path() / "T.TXT", testsupport::tableFile({"ID", "NOME"}, {{"1", "novo"}}));
    // Kept so that the setting added here can be taken out again for the second half of the test.
    const std::string ini = readFile(db.dir().path() / "ZEV.INI");
    writeFile(db.dir().path() / "ZEV.INI", ini + "EsperaBloqueio=2\n");
    const std::string before = db.dump("select * from T order by ID");
    // A connection of its own, so that its open change belongs to another user as far as the
    // import is concerned.
    db::Connection other = db::Connection::open(db.params());
    db::Transaction holder = other.startWrite();
    // Left uncommitted until the rollback near the end, which keeps row 2 locked through all the
    // imports before it.
    holder.execute("update T set NOME = 'preso' where ID = 2");
    const reliability::RunOptions import{
        .args = {reliability::toolPath(), "import", (db.dir().path() / "T.TXT").string()},
        .env = {"ZEV_DIR=" + db.dir().folder(), "LC_ALL=pt_BR.UTF-8"},
        .killAfter = std::chrono::seconds(60)};
    // The minute in killAfter is a backstop well above the 2 seconds of the setting, so a wait
    // without a limit ends as a failed check.
    const auto limited = reliability::run(import);
    EXPECT_EQ(limited.exitCode, 1);
    // The whole error text is compared, so the notice of waiting must come once and before the
    // reason for giving up.
    EXPECT_EQ(
        limited.err,
        "Aguardando outro usuário liberar a tabela...\n"
        "A importação do arquivo T.TXT falhou: a tabela T continua em uso por outro usuário depois "
        "de 2 segundos de espera. Nada foi alterado.\n"
        "Detalhe: lock time-out on wait transaction\n");
    // Another connection does not see the uncommitted 'preso', so the old rows are expected
    // exactly as they were.
    EXPECT_EQ(db.dump("select * from T order by ID"), before);

    // Without the short limit the program waits long enough for the signal to arrive during the
    // wait.
    writeFile(db.dir().path() / "ZEV.INI", ini);
    for (const int signal : {SIGTERM, SIGINT}) {
        reliability::Running waiting(import);
        // Gives the program time to start and reach the lock. The notice checked in its error text
        // below confirms that it got there.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // Taken before the signal is sent, so the measured time includes the whole reaction to it.
        const auto sent = std::chrono::steady_clock::now();
        ::kill(waiting.pid(), signal);
        const auto r = waiting.wait();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        // 130 is 128 plus the number of SIGINT, as shells report it. The program uses it for
        // SIGTERM too, where a plain death by the signal would leave no exit code at all.
        EXPECT_EQ(r.exitCode, 130) << strsignal(signal);
        EXPECT_EQ(r.err,
                  "Aguardando outro usuário liberar a tabela...\nInterrompido: a tabela não foi "
                  "alterada.\n");
        // At once, not when the default minute of waiting runs out.
        EXPECT_LT(seconds, 20.0) << "the wait went on after the signal";
        EXPECT_EQ(db.dump("select * from T order by ID"), before);
    }
    // Frees row 2. The same import, with the same file and settings, must now go through, which
    // shows that the lock alone stopped it before.
    holder.rollback();
    EXPECT_EQ(reliability::run(import).exitCode, 0);
    // Row 1 has its new text and row 2 is gone, because the file does not list it.
    EXPECT_EQ(db.dump("select * from T order by ID"), "1|novo\n");
}

// ---- Ctrl+C, a hang-up, a kill

struct SignalCase {
    // Passed to the program as its first argument, and also used in the test's name and in the
    // recorded figure.
    const char* command;
    int signal;
};

class Interrupted : public testing::TestWithParam<SignalCase> {};

TEST_P(Interrupted, SaysWhatWasKeptAndLeavesNothingBehind) {
    const SignalCase c = GetParam();
    TestDb db;
    // Enough rows that the program is normally still busy when the signal comes. It is not
    // certain, so a run that finished first is accepted below.
    prepare(db, 200000);
    const fs::path target = db.dir().path() / "T.TXT";
    // Serves both commands: it is the earlier file an interrupted export must keep, and the text
    // from which the import's file is made.
    transfer::exportTable(db.connection(), "T", db.dir().folder(), BR);
    const std::string earlier = readFile(target);
    const bool exporting = std::string(c.command) == "export";
    // An import of other rows, so a partial one could not pass for the old state.
    const fs::path file = db.dir().path() / "t.txt";
    if (!exporting) {
        // One letter is changed in each row, "Nome 1" to "nome 1". Keys and lengths stay the same,
        // but an import that stored any of the rows would change the table's hash.
        std::string other = earlier;
        for (std::size_t at = other.find("Nome "); at != std::string::npos;
             at = other.find("Nome ", at + 1))
            other[at] = 'n';
        writeFile(file, other);
    }
    // Read while the test is still connected, before the connection is given up to the program.
    const TableState before = reliability::stateOf(db.connection(), "T");
    db.connection().detach();  // the program opens the database itself

    reliability::Running child(
        {.args = {reliability::toolPath(), c.command, exporting ? "T" : file.string()},
         .env = {"ZEV_DIR=" + db.dir().folder(), "LC_ALL=pt_BR.UTF-8"}});
    // An export shows by its temporary file that it has begun to write, so the signal is sent as
    // soon as one appears, or after 5000 waits of a millisecond.
    if (exporting) {
        for (int i = 0; i < 5000 && transfer::OutputFile::temporariesOf(target).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
        // An import gives no such sign to wait for, so a fixed time has to do. The signal may come
        // early or late in the load; the outcome must be right either way.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    ::kill(child.pid(), c.signal);
    const auto r = child.wait();
    // Opened again only after the program has ended; the table's state is compared through this
    // connection.
    db.connection() = db::Connection::open(db.params());

    // Stays 0 only when the program caught the signal and exited by itself; the default action
    // would end it without any message or tidying up.
    EXPECT_EQ(r.signal, 0) << "ended by the signal itself";
    // Holds for imports as well, and also when the export finished before the signal.
    EXPECT_TRUE(transfer::OutputFile::temporariesOf(target).empty());
    bool held = r.signal == 0 && transfer::OutputFile::temporariesOf(target).empty();
    std::string outcome;
    // The exit code decides which of the two outcomes is checked; both count as held.
    if (r.exitCode == 0) {
        // It had finished before the signal came: then it says so, and did it all.
        outcome = "finished first";
        EXPECT_EQ(r.err, "");
    } else {
        outcome = "interrupted";
        EXPECT_EQ(r.exitCode, 130);
        // An interrupted run must not print the text of a successful one.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, exporting ? "Interrompido: o arquivo anterior foi mantido.\n"
                                   : "Interrompido: a tabela não foi alterada.\n");
        if (exporting)
            EXPECT_EQ(readFile(target), earlier);
        else
            EXPECT_EQ(reliability::stateOf(db.connection(), "T"), before);
        // An export is judged by the file, which must equal the earlier one byte for byte, and an
        // import by the table's row count and hash.
        held = held && r.exitCode == 130 &&
               (exporting ? readFile(target) == earlier
                          : reliability::stateOf(db.connection(), "T") == before);
    }
    // The system's own name for the signal is used here, as in "export_Interrupt"; the outcome
    // shows how many runs were really interrupted.
    reliability::record("signals", {std::string(c.command) + "_" + strsignal(c.signal),
                                    held ? "held" : "FAILED", outcome});
}

// Each command meets all three signals. The test names use short forms, as in export_Int, since
// the system's names for signals may contain characters a test name cannot have.
INSTANTIATE_TEST_SUITE_P(Cli, Interrupted,
                         testing::Values(SignalCase{"export", SIGINT},
                                         SignalCase{"export", SIGTERM},
                                         SignalCase{"export", SIGHUP}, SignalCase{"import", SIGINT},
                                         SignalCase{"import", SIGTERM},
                                         SignalCase{"import", SIGHUP}),
                         [](const auto& i) {
                             return std::string(i.param.command) + "_" +
                                    (i.param.signal == SIGINT    ? "Int"
                                     : i.param.signal == SIGTERM ? "Term"
                                                                 : "Hup");
                         });

}  // namespace
