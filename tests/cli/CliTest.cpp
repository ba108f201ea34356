/*
 * Runs the command line inside the test process, through `cli::run` with string streams for its
 * output, and compares exit codes and Portuguese texts, often byte for byte. The help and usage
 * cases need no database. The others build a `TestDb` first, then issue commands in sequence, so
 * later steps rely on the files and rows that earlier ones left. The codes expected here are 0 for
 * success, 1 for a missing table or file, 2 for wrong usage, 3 for a database that cannot be
 * opened, 4 for refused data, 5 for an empty export and 6 for a check that foresees an emptied
 * table. One case starts the real program as a separate process, because it depends on which user
 * runs it.
 */
#include "cli/Cli.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"
#include "text/messages.h"

#include <gtest/gtest.h>

#include <sstream>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TestDb;

// What one command left behind. The two streams are kept apart so that a case can check which of
// them a text went to.
struct Outcome {
    int code;
    std::string out, err;
};

// The arguments start at the command itself, without a program name. The streams are new on each
// call, so what carries over from one call to the next is the database, the files and the
// process's environment and current folder.
Outcome run(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = cli::run(args, out, err);
    return {code, out.str(), err.str()};
}

TEST(Cli, UsageAndVersion) {
    Outcome help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    // Looks for the words alone, so the help may be reordered or reworded around them. The word is
    // streamed to name the one that is missing.
    for (const char* command : {"init", "tables", "export", "import", "check", "help", "--version",
                                "-V", "--saida", "--tabela", "-q", "130"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    // The other spellings are compared with the first output and not with a literal, so the help's
    // text can change without touching these lines.
    EXPECT_EQ(run({"-h"}).out, help.out);
    EXPECT_EQ(run({"help"}).out, help.out);
    for (const char* v : {"--version", "-V"}) {
        Outcome version = run({v});
        EXPECT_EQ(version.code, 0);
        // `PROJECT_VERSION` has to be a macro that expands to a string literal, since it is joined
        // to its neighbours at compile time.
        EXPECT_EQ(version.out, "tarvolo " PROJECT_VERSION "\n");
        EXPECT_EQ(version.err, "");
    }
}

// Each command's own help, however it is asked for: on standard output, exit code 0, nothing run.
struct HelpCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    std::vector<std::string> args;
    // Written without its line break, because the comparison stops just before the first one.
    const char* starts;  // the help's first line
};

class CommandHelp : public testing::TestWithParam<HelpCase> {};

// An empty error stream and the code 0 together show that the request was not taken for wrong
// usage that happens to print the same help.
TEST_P(CommandHelp, IsTheCommandsOwn) {
    const HelpCase& c = GetParam();
    Outcome r = run(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.starts) << r.out;
}

// No database is set up for these cases. `HelpAfterATable` puts a table name before `--help`, so
// the option has to win over the operand before the table is looked up.
INSTANTIATE_TEST_SUITE_P(
    Cli, CommandHelp,
    testing::Values(
        HelpCase{"ExportHelp",
                 {"export", "--help"},
                 "Uso: tarvolo export [-q] [-o ARQUIVO] TABELA [TABELA...] | --todas"},
        HelpCase{"ExportH",
                 {"export", "-h"},
                 "Uso: tarvolo export [-q] [-o ARQUIVO] TABELA [TABELA...] | --todas"},
        HelpCase{"HelpAfterATable",
                 {"export", "CLIENTES", "--help"},
                 "Uso: tarvolo export [-q] [-o ARQUIVO] TABELA [TABELA...] | --todas"},
        HelpCase{"HelpImport",
                 {"help", "import"},
                 "Uso: tarvolo import [-q] [--esvaziar] [-t TABELA] ARQUIVO [ARQUIVO...] | PASTA"},
        HelpCase{"CheckHelp",
                 {"check", "--help"},
                 "Uso: tarvolo check [-q] [--esvaziar] [-t TABELA] ARQUIVO [ARQUIVO...] | PASTA"},
        HelpCase{"TablesHelp", {"tables", "--help"}, "Uso: tarvolo tables"},
        HelpCase{"InitHelp", {"init", "--help"}, "Uso: tarvolo init [--demo] [--regiao REGIAO]"}),
    [](const auto& info) { return std::string(info.param.name); });

// Wrong usage: what is wrong in one line, a blank line, then the command's usage; exit code 2, and
// nothing opened or run.
struct UsageCase {
    const char* name;
    // Starts with the command, as for `run`.
    std::vector<std::string> args;
    // Compared whole, so any change of wording in the program must be repeated here.
    std::string said;   // the first line
    // Compared as a prefix: "Uso: tarvolo export" matches whatever options follow it in the usage
    // line.
    const char* usage;  // the usage's first line after the blank one
};

class UsageError : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, SaysWhatIsWrongBeforeTheUsage) {
    const UsageCase& c = GetParam();
    // `ZEV_DIR` is pointed at this empty folder, so a command that got past its argument checks
    // would end for lack of settings and not reach a database configured on the machine.
    testsupport::TempDir nowhere;  // no ZEV.INI: nothing could be opened anyway
    ::setenv("ZEV_DIR", nowhere.folder().c_str(), 1);
    // The variable is removed right after the call, before any check, so that it does not stay set
    // for tests that run later in the same process.
    Outcome r = run(c.args);
    ::unsetenv("ZEV_DIR");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    // This break ends the message and the next one makes the blank line, so the usage starts two
    // characters on. For "Comando desconhecido: exportar", 30 characters long, `first` is 30 and
    // the usage starts at 32.
    const std::size_t first = r.err.find('\n');
    EXPECT_EQ(r.err.substr(0, first), c.said) << r.err;
    EXPECT_EQ(r.err.substr(first, 2), "\n\n");
    // The length is taken from the expected text, which turns the comparison into a test of how
    // the usage begins.
    EXPECT_EQ(r.err.substr(first + 2, std::string_view(c.usage).size()), c.usage) << r.err;
}

// The files and tables named here need not exist, since each fault lies in the arguments.
// `TableForAFolder` names the current folder because the program must find a real folder to tell
// it from a file. `OptionTwice` mixes `-o` and `--saida=`, which count as one option, and the
// message quotes the second spelling. `-t` is valid for import but unknown to export, so options
// are judged per command. A fault found before a command is known shows the general usage.
INSTANTIATE_TEST_SUITE_P(
    Cli, UsageError,
    testing::Values(UsageCase{"UnknownCommand",
                              {"exportar"},
                              "Comando desconhecido: exportar",
                              "Uso: tarvolo [COMANDO"},
                    UsageCase{"UnknownOptionFirst",
                              {"--quieto"},
                              "Opção desconhecida para tarvolo: --quieto",
                              "Uso: tarvolo [COMANDO"},
                    UsageCase{"NoTable",
                              {"export"},
                              "Falta o nome da tabela: tarvolo export TABELA.",
                              "Uso: tarvolo export"},
                    UsageCase{"NoFile",
                              {"import"},
                              "Falta o arquivo: tarvolo import ARQUIVO (- para a entrada padrão).",
                              "Uso: tarvolo import"},
                    UsageCase{"ExtraArgument",
                              {"tables", "x"},
                              "Argumento a mais para tables: x",
                              "Uso: tarvolo tables"},
                    UsageCase{"TableForSeveralFiles",
                              {"import", "-t", "T", "a.txt", "b.txt"},
                              "A opção -t vale só para um arquivo, não para vários.",
                              "Uso: tarvolo import"},
                    UsageCase{"TableForAFolder",
                              {"import", "-t", "T", "."},
                              "A opção -t vale só para um arquivo, não para uma pasta.",
                              "Uso: tarvolo import"},
                    UsageCase{"OutputForSeveralTables",
                              {"export", "-o", "x.txt", "A", "B"},
                              "A opção -o vale só para uma tabela, não para várias.",
                              "Uso: tarvolo export"},
                    UsageCase{"AllAndNames",
                              {"export", "--todas", "A"},
                              "Use --todas ou os nomes das tabelas, não os dois.",
                              "Uso: tarvolo export"},
                    UsageCase{"UnknownOption",
                              {"export", "--csv", "T"},
                              "Opção desconhecida para export: --csv",
                              "Uso: tarvolo export"},
                    UsageCase{"OptionOfAnotherCommand",
                              {"export", "-t", "T"},
                              "Opção desconhecida para export: -t",
                              "Uso: tarvolo export"},
                    UsageCase{"OutputWithoutFile",
                              {"export", "T", "-o"},
                              "A opção -o pede o nome de um arquivo (- é a saída padrão).",
                              "Uso: tarvolo export"},
                    UsageCase{"TableWithoutName",
                              {"check", "x.txt", "--tabela"},
                              "A opção --tabela pede o nome de uma tabela.",
                              "Uso: tarvolo check"},
                    UsageCase{"OptionTwice",
                              {"export", "-o", "a", "--saida=b", "T"},
                              "A opção --saida foi dada duas vezes.",
                              "Uso: tarvolo export"},
                    UsageCase{"StandardInputWithoutTable",
                              {"import", "-"},
                              "Para ler a entrada padrão (-), diga qual é a tabela: tarvolo import "
                              "--tabela TABELA -.",
                              "Uso: tarvolo import"},
                    UsageCase{"DemoElsewhere",
                              {"tables", "--demo"},
                              "Opção desconhecida para tables: --demo",
                              "Uso: tarvolo tables"},
                    UsageCase{"HelpOfNothing",
                              {"help", "exportar"},
                              "Comando desconhecido: exportar",
                              "Uso: tarvolo [COMANDO"}),
    [](const auto& info) { return std::string(info.param.name); });

// One sequence on one database: the file exported near the start is what check and import read
// later, so the steps cannot be reordered.
TEST(Cli, TablesExportCheckImport) {
    TestDb db(
        "create table PRODUTOS (ID integer not null primary key, NOME varchar(20));"
        "insert into PRODUTOS values (1, 'Café'); create table VAZIA (A integer);");
    EXPECT_EQ(run({"tables"}).out, "PRODUTOS\nVAZIA\n");

    // Typed in lower case on purpose. The table is found all the same, and the file takes the name
    // as typed, produtos.TXT, while the message quotes the database's own PRODUTOS.
    Outcome e = run({"export", "produtos"});
    EXPECT_EQ(e.code, 0) << e.err;
    EXPECT_EQ(e.out, "produtos.TXT Gerado com Sucesso em " + db.dir().path().string() +
                         " (1 registro(s) da tabela \"PRODUTOS\")\n");
    const fs::path file = db.dir().path() / "produtos.TXT";
    ASSERT_TRUE(fs::exists(file));

    // An empty table writes nothing, and says so where a script sees it: exit code 5.
    Outcome empty = run({"export", "VAZIA"});
    EXPECT_EQ(empty.code, 5);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "Não ha registro na Tabela. Nada foi gravado: o arquivo " +
                             db.dir().folder() + "VAZIA.TXT não foi criado.\n");
    EXPECT_FALSE(fs::exists(db.dir().path() / "VAZIA.TXT"));
    // A file from an earlier export is put in the way: exporting the empty table must leave its
    // content alone, and the message changes from "não foi criado" to "ficou como estava".
    testsupport::writeFile(db.dir().path() / "VAZIA.TXT", "de ontem");
    EXPECT_EQ(run({"export", "VAZIA"}).err,
              "Não ha registro na Tabela. Nada foi gravado: o arquivo " + db.dir().folder() +
                  "VAZIA.TXT ficou como estava.\n");
    EXPECT_EQ(readFile(db.dir().path() / "VAZIA.TXT"), "de ontem");
    // The arguments are well formed and it is the database that lacks the table, hence the code 1
    // and not the 2 of wrong usage.
    Outcome missing = run({"export", "NADA"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "Tabela \"NADA\" não encontrada no banco de dados.\n");

    // Row 2 enters the table after the export, so the file still holds row 1 alone. Check
    // therefore counts one row unchanged and one that a load would delete.
    db.run("insert into PRODUTOS values (2, 'Chá');");
    Outcome check = run({"check", file.string()});
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_EQ(check.out,
              "1 registro(s) no arquivo para a tabela PRODUTOS: 1 sem alteração, 0 alterado(s), 0 "
              "novo(s); "
              "1 registro(s) da tabela seriam excluídos. Nada foi alterado.\n");
    // Both rows are still there: check works out the effect of a load without keeping it.
    EXPECT_EQ(db.dump("select count(*) from PRODUTOS"), "2\n");

    Outcome imp = run({"import", file.string()});
    EXPECT_EQ(imp.code, 0) << imp.err;
    // The system's own text, then what was done to which table.
    EXPECT_EQ(imp.out,
              "Gerado Com Sucesso! Tabela PRODUTOS: 1 registro(s) sem alteração, 0 alterado(s), 0 "
              "novo(s) "
              "e 1 excluído(s).\n");
    // A load makes the table equal to the file, so row 2, which the file does not have, is gone.
    // The accent also shows that the text survives the way out and back.
    EXPECT_EQ(db.dump("select ID, NOME from PRODUTOS"), "1|Café\n");

    // Refused data: exit code 4, and nothing changed.
    testsupport::writeFile(file, readFile(file) + "x|@#&*y|@#&*\r\n");
    Outcome bad = run({"import", file.string()});
    EXPECT_EQ(bad.code, 4);
    EXPECT_NE(bad.err.find("linha 5, coluna ID"), std::string::npos) << bad.err;
    EXPECT_EQ(db.dump("select ID, NOME from PRODUTOS"), "1|Café\n");
}

// A file cut to its header (a partial copy, a download stopped early) never empties a table that
// has rows unless the command says so; check says it would, with a code of its own, so
// `check F && import F` stops there. One file and a folder's set alike.
TEST(Cli, AFileOfNoRowsEmptiesATableOnlyWhenTheCommandSaysSo) {
    // `ITENS` hangs on `PEDIDOS` with a cascade, so emptying the orders would silently take the
    // items too. `SOLTA` has neither key nor reference, which covers the plain case.
    TestDb db(
        "create table PEDIDOS (ID integer not null primary key);"
        "create table ITENS (ID integer not null primary key, PEDIDO integer references PEDIDOS "
        "(ID) on delete cascade);"
        "create table SOLTA (A integer);"
        "insert into PEDIDOS values (1); insert into PEDIDOS values (2);"
        "insert into ITENS values (10, 1); insert into ITENS values (11, 2);"
        "insert into SOLTA values (5);");
    const std::string all = "1|2|10|1|11|2|5\n";
    // Joins the three tables into one line that can be compared in one go. The dumps "1\n2\n",
    // "10|1\n11|2\n" and "5\n" become "1|2|10|1|11|2|5|", and the last bar is then put back to a
    // line break. It needs at least one row somewhere, since `back` is not defined on an empty
    // string, and is called only before the tables are emptied.
    auto rows = [&] {
        std::string s;
        for (const char* q : {"select ID from PEDIDOS order by ID",
                              "select ID, PEDIDO from ITENS order by ID", "select A from SOLTA"})
            s += db.dump(q);
        for (char& c : s) c = c == '\n' ? '|' : c;
        s.back() = '\n';
        return s;
    };
    // Holds PEDIDOS.TXT alone. SOLTA.TXT is written outside it, so the case that loads the folder
    // has just one table to complain about.
    const fs::path set = db.dir().path() / "cortados";
    fs::create_directory(set);
    // An empty list of rows gives a file with its header and nothing after it.
    testsupport::writeFile(set / "PEDIDOS.TXT", testsupport::tableFile({"ID"}, {}));
    testsupport::writeFile(db.dir().path() / "SOLTA.TXT", testsupport::tableFile({"A"}, {}));
    struct Case {
        std::string what;
        std::string table;  // the table said
    };
    // The same refusal is tried on a table others refer to, on one that stands alone, and on a
    // folder. The rows are compared after each step, so a case that changed something is caught
    // before the next one starts.
    for (const Case& c :
         {Case{(set / "PEDIDOS.TXT").string(), "PEDIDOS"},
          Case{(db.dir().path() / "SOLTA.TXT").string(), "SOLTA"}, Case{set.string(), "PEDIDOS"}}) {
        const Outcome refused = run({"import", c.what});
        EXPECT_EQ(refused.code, 4) << c.what;
        EXPECT_NE(refused.err.find("a carga esvaziaria a tabela " + c.table), std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("--esvaziar"), std::string::npos) << refused.err;
        EXPECT_EQ(rows(), all) << c.what;

        // The sentence starts with a capital here, while import has it in the middle of a message,
        // so the two searches need different literals.
        const Outcome checked = run({"check", c.what});
        EXPECT_EQ(checked.code, 6) << c.what << checked.err;
        EXPECT_NE(checked.err.find("A carga esvaziaria a tabela " + c.table), std::string::npos)
            << checked.err;
        // The option turns the code 6 into 0, but check still writes nothing, as the next
        // comparison shows.
        EXPECT_EQ(run({"check", "--esvaziar", c.what}).code, 0) << c.what;
        EXPECT_EQ(rows(), all) << c.what;
    }
    // Said so, it empties them: the cascade takes the items with their orders.
    EXPECT_EQ(run({"import", "--esvaziar", (set / "PEDIDOS.TXT").string()}).code, 0);
    // The option follows the file here and precedes it in the call before: both orders are
    // accepted.
    EXPECT_EQ(run({"import", (db.dir().path() / "SOLTA.TXT").string(), "--esvaziar"}).code, 0);
    EXPECT_EQ(db.dump("select count(*) from PEDIDOS") + db.dump("select count(*) from ITENS") +
                  db.dump("select count(*) from SOLTA"),
              "0\n0\n0\n");
    // An empty table stays empty without a word.
    EXPECT_EQ(run({"import", (set / "PEDIDOS.TXT").string()}).code, 0);
    // These last calls depend on the tables having been emptied above. With no rows to lose, the
    // same file that was refused earlier passes without the option.
    EXPECT_EQ(run({"check", (set / "PEDIDOS.TXT").string()}).code, 0);
}

// Several tables: written from one moment, loaded in one transaction.
TEST(Cli, SetsOfTables) {
    // `FILHO` refers to `PAI` without a cascade, so the database will not let a parent go while a
    // child still points at it.
    TestDb db(
        "create table PAI (ID integer not null primary key, T varchar(10));"
        "create table FILHO (ID integer not null primary key, PAI integer references PAI (ID), Q "
        "integer);"
        "create table VAZIA (A integer);"
        "insert into PAI values (1, 'um'); insert into PAI values (2, 'dois'); insert into FILHO "
        "values (10, 1, 5);");
    // Asked for with the whole set, an empty table is written with its header alone and the code
    // stays 0.
    Outcome all = run({"export", "--todas"});
    EXPECT_EQ(all.code, 0) << all.err;
    EXPECT_EQ(all.err, "");
    EXPECT_NE(all.out.find("VAZIA: Não ha registro na Tabela; VAZIA.TXT gravado só com o "
                           "cabeçalho.\n"),
              std::string::npos)
        << all.out;
    EXPECT_NE(all.out.find("PAI.TXT Gerado com Sucesso"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("FILHO.TXT Gerado com Sucesso"), std::string::npos) << all.out;
    // Named on its own, the same empty table gives 5 again: the lenient treatment belongs to
    // `--todas`.
    EXPECT_EQ(run({"export", "VAZIA"}).code, 5);

    const fs::path set = db.dir().path() / "conjunto";
    fs::create_directory(set);
    // The parent drops row 2 and the child moves under it: refused, nothing changed.
    testsupport::writeFile(set / "PAI.TXT", testsupport::tableFile({"ID", "T"}, {{"1", "um"}}));
    // Row 10 now names parent 2, which PAI.TXT no longer carries. Each file is well formed by
    // itself, and the conflict shows only when they are loaded together.
    testsupport::writeFile(set / "FILHO.TXT",
                           testsupport::tableFile({"ID", "PAI", "Q"}, {{"10", "2", "5"}}));
    Outcome refused = run({"import", set.string()});
    EXPECT_EQ(refused.code, 4);
    EXPECT_NE(refused.err.find("Arquivo FILHO.TXT, linha 4: o registro se refere, pela coluna PAI"),
              std::string::npos)
        << refused.err;
    // Parent 2 is still there too, so its deletion did not outlive the refusal of the child.
    EXPECT_EQ(db.dump("select * from PAI order by ID") + db.dump("select * from FILHO"),
              "1|um\n2|dois\n10|1|5\n");
    // Consistent: the files named one by one, in any order.
    testsupport::writeFile(set / "FILHO.TXT",
                           testsupport::tableFile({"ID", "PAI", "Q"}, {{"10", "1", "6"}}));
    // The child's file is named first, yet the report expected below starts with `PAI`: the order
    // comes from the references between the tables and not from the command line.
    Outcome check = run({"check", (set / "FILHO.TXT").string(), (set / "PAI.TXT").string()});
    EXPECT_EQ(check.code, 0) << check.err;
    // `PAI` has rows 1 and 2 and its file only 1, hence one unchanged and one deleted. In `FILHO`,
    // row 10 keeps its key while Q goes from 5 to 6, hence one changed.
    EXPECT_EQ(check.out,
              "2 tabela(s) conferidas numa só transação. Nada foi alterado.\n"
              "PAI: 1 registro(s) no arquivo PAI.TXT; 1 sem alteração, 0 alterado(s), 0 novo(s) e "
              "1 excluído(s).\n"
              "FILHO: 1 registro(s) no arquivo FILHO.TXT; 0 sem alteração, 1 alterado(s), 0 "
              "novo(s) e 0 excluído(s).\n");
    Outcome load = run({"import", set.string()});
    EXPECT_EQ(load.code, 0) << load.err;
    EXPECT_EQ(db.dump("select * from PAI order by ID") + db.dump("select * from FILHO"),
              "1|um\n10|1|6\n");
}

TEST(Cli, ConnectionFailureSaysSoWithTheReasonAndRunsNothing) {
    TestDb db("create table T (A integer);");
    // The password is a marker that can be searched for afterwards. The location loses its first
    // two characters and gains the database's file name, so "XX/nao/existe/" is reported as
    // /nao/existe/Zev.gdb.
    testsupport::writeFile(db.dir().path() / "ZEV.INI",
                           "[conexao]\nDatabase=XX/nao/existe/\nPassword=canary-cli-pw\n");
    Outcome r = run({"export", "T"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "");
    // A location without a server is a file the program opens itself: no server to speak of.
    // It says where it looked, that the settings named it, and how to mend them: never to make
    // a database there.
    const std::string ini = (db.dir().path() / "ZEV.INI").string();
    // The last two sentences are built from the program's own message constants, so rewording
    // those does not break the case. The opening is spelled out and does.
    EXPECT_EQ(r.err,
              "Falta o arquivo de banco de dados.\nMotivo: O arquivo de banco de dados "
              "/nao/existe/Zev.gdb não existe. " +
                  msg::fill(msg::kDatabaseNamedBySettings, {ini, "XX/nao/existe/"}) + "\n" +
                  msg::fill(msg::kHintFixLocation, {ini}) + "\n");
    // With settings that already name a database, init stops with 1 and makes nothing, though the
    // file they name does not exist.
    Outcome init = run({"init"});
    EXPECT_EQ(init.code, 1);
    EXPECT_NE(init.err.find("Nada foi criado."), std::string::npos) << init.err;
    // The settings were read, password included, and the error must not repeat it.
    EXPECT_EQ(r.err.find("canary-cli-pw"), std::string::npos);
    EXPECT_FALSE(fs::exists(db.dir().path() / "T.TXT"));

    // A file that is there and is no database: the engine's own text under the reason.
    fs::create_directories(db.dir().path() / "lixo");
    // Enough bytes for the file to be found and opened, but none that make a database. The
    // location is relative, and the file has to be found under the ZEV folder: otherwise the text
    // would be the one for a missing file.
    testsupport::writeFile(db.dir().path() / "lixo" / "Zev.gdb", std::string(4096, 'x'));
    testsupport::writeFile(db.dir().path() / "ZEV.INI", "[conexao]\nDatabase=XXlixo/\n");
    Outcome junk = run({"tables"});
    EXPECT_EQ(junk.code, 3);
    // `rfind` with position 0 can match only at the start, which makes it a test of the beginning
    // that leaves the rest of the message free.
    EXPECT_EQ(junk.err.rfind("Não foi possível abrir o banco de dados.\nMotivo: ", 0), 0u)
        << junk.err;
    // Only the label is checked, because what follows is worded by the engine.
    EXPECT_NE(junk.err.find("\nDetalhe: "), std::string::npos) << junk.err;

    // No settings at all: what to write where, and the command that makes them.
    fs::remove(db.dir().path() / "ZEV.INI");
    // The code is 3, as for a database that fails to open, but the text gives the way to start
    // instead of a fault in existing settings.
    Outcome none = run({"tables"});
    EXPECT_EQ(none.code, 3);
    EXPECT_EQ(
        none.err,
        "Falta o arquivo de configuração ZEV.INI.\nMotivo: O arquivo de configuração " + ini +
            " não existe.\nPara começar com um banco local nesta conta: tarvolo init (banco vazio) "
            "ou "
            "tarvolo init --demo (com dados de demonstração).\nPara usar um servidor, escreva em " +
            ini +
            " as linhas [conexao] e Database=XXservidor:/pasta/do/banco/ (o banco é Zev.gdb "
            "nessa pasta; veja man tarvolo).\n");
}

// What the file named to import or check is: found in the ZEV folder when a bare name is not in
// the current folder, or not found, or no file, or a name that gives no table; said before
// anything is opened.
TEST(Cli, TheFileToLoadIsLookedForAndWhatIsWrongWithItSaid) {
    TestDb db(
        "create table PRODUTOS (ID integer not null primary key, NOME varchar(20));"
        "insert into PRODUTOS values (1, 'Café');");
    // Asserted and not just expected, since the searches below need the exported file in the ZEV
    // folder.
    ASSERT_EQ(run({"export", "PRODUTOS"}).code, 0);
    testsupport::TempDir elsewhere;
    // The current folder belongs to the whole process, so it is noted before the change and has to
    // be put back for later tests.
    const fs::path before = fs::current_path();
    fs::current_path(elsewhere.path());
    // Puts the folder back even when an assertion leaves the test early. Declared after
    // `elsewhere`, it is destroyed first, so the process has left the temporary folder before that
    // object goes.
    struct Restore {
        fs::path p;
        ~Restore() { fs::current_path(p); }
    } restore{before};
    const std::string here = elsewhere.path().string();
    const std::string zev = db.dir().path().string();

    // The current folder is still empty here, so a success can come only from the file in the ZEV
    // folder.
    Outcome found = run({"check", "PRODUTOS.TXT"});
    EXPECT_EQ(found.code, 0) << found.err;
    EXPECT_NE(found.out.find("1 sem alteração"), std::string::npos) << found.out;

    // The current folder's file comes first.
    testsupport::writeFile(elsewhere.path() / "PRODUTOS.TXT", "");
    // The empty file hides the good one of the same name. The code 4, where the same command gave
    // 0 before, proves which of the two was read.
    Outcome local = run({"check", "PRODUTOS.TXT"});
    EXPECT_EQ(local.code, 4);
    EXPECT_EQ(local.err.rfind("O arquivo PRODUTOS.TXT não é um arquivo de tabela", 0), 0u)
        << local.err;

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // A bare name is looked for in two places and the message lists both. A name with a folder in
    // it is taken as given, so its message mentions the path alone.
    for (const Case& c : std::vector<Case>{
             {{"import", "CLIENTES.TXT"},
              1,
              "O arquivo CLIENTES.TXT não existe: foi procurado na pasta atual (" + here +
                  ") e na pasta ZEV (" + zev + ").\n"},
             {{"check", "sub/CLIENTES.TXT"},
              1,
              "Não foi possível ler o arquivo sub/CLIENTES.TXT: o arquivo ou a pasta não "
              "existe.\n"},
         }) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[1];
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // A folder is a set of table files: here, one.
    Outcome folder = run({"check", zev});
    EXPECT_EQ(folder.code, 0) << folder.err;
    EXPECT_NE(folder.out.find("PRODUTOS: 1 registro(s) no arquivo PRODUTOS.TXT; 1 sem alteração"),
              std::string::npos)
        << folder.out;
    testsupport::writeFile(elsewhere.path() / "semnome", "");
    // The name has no dot, so no table can be told from it. That counts as wrong usage, and the
    // usage follows the message, so only the first line is compared.
    Outcome nameless = run({"import", "semnome"});
    EXPECT_EQ(nameless.code, 2);
    EXPECT_EQ(nameless.err.substr(0, nameless.err.find('\n')),
              "O nome do arquivo semnome não indica uma tabela (ela é o nome antes do primeiro "
              "ponto, como em "
              "CLIENTES.TXT): diga qual é com --tabela TABELA.");
    EXPECT_EQ(db.dump("select ID, NOME from PRODUTOS"), "1|Café\n");
}

// --tabela loads a file whatever its name says; export -o writes where it is told.
TEST(Cli, TheTableAndTheFileNamedApart) {
    // `OUTRA` has the same columns as `PRODUTOS` but no rows, so a file of one fits the other and
    // its rows count as new.
    TestDb db(
        "create table PRODUTOS (ID integer not null primary key, NOME varchar(20));"
        "insert into PRODUTOS values (1, 'Café'); insert into PRODUTOS values (2, 'Chá');"
        "create table OUTRA (ID integer not null primary key, NOME varchar(20));");
    // What stands before the dot, "copia de ontem", is the name of no table here, so a load can
    // succeed only through the option.
    const fs::path copy = db.dir().path() / "copia de ontem.txt";
    Outcome out = run({"export", "-o", copy.string(), "produtos"});
    EXPECT_EQ(out.code, 0) << out.err;
    EXPECT_EQ(out.out, "Tabela \"PRODUTOS\": 2 registro(s) gravado(s) em " + copy.string() + "\n");
    // With `-o` the usual file in the ZEV folder is not written as well.
    EXPECT_FALSE(fs::exists(db.dir().path() / "produtos.TXT"));
    // The marker `|@#&*` follows each field, the last one included, and a record ends with a
    // carriage return and a line feed.
    EXPECT_EQ(testsupport::dataLines(readFile(copy)), "1|@#&*Café|@#&*\r\n2|@#&*Chá|@#&*\r\n");

    // The name is typed in lower case and reported as `OUTRA`, so the option finds tables as
    // export's operand does.
    Outcome check = run({"check", "--tabela", "outra", copy.string()});
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_NE(check.out.find("tabela OUTRA: 0 sem alteração, 0 alterado(s), 2 novo(s)"),
              std::string::npos)
        << check.out;
    Outcome load = run({"import", "-t", "OUTRA", copy.string()});
    EXPECT_EQ(load.code, 0) << load.err;
    EXPECT_EQ(db.dump("select ID, NOME from OUTRA order by ID"), "1|Café\n2|Chá\n");
    // Also covers the spelling with an equals sign. The file exists and is well formed, so the
    // code 1 is about the table.
    Outcome unknown = run({"import", "--tabela=NADA", copy.string()});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.err, "Tabela \"NADA\" não encontrada no banco de dados.\n");

    // Into a folder, no: said, and nothing written.
    Outcome folder = run({"export", "PRODUTOS", "--saida", db.dir().path().string()});
    EXPECT_EQ(folder.code, 1);
    EXPECT_EQ(folder.err, "Não foi possível gravar o arquivo " + db.dir().path().string() +
                              ": é uma pasta, não um arquivo.\n");
}

// The program run in a process of its own, as the user nobody when this one is root (who may
// write any file), with `env` added; its standard error.
std::string runProgramAsOperator(const std::vector<std::string>& args,
                                 const std::vector<std::string>& env) {
    // The child writes into the second descriptor and the parent reads from the first. The child's
    // standard output is not redirected and goes where the test's own goes.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), env.begin(), env.end());
    // These hold bare pointers into `args` and `environment`, so neither may change until the
    // child has started. They are filled before the fork, which leaves the child no memory to
    // allocate.
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    // `execve` finds the end of each list by its null pointer.
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        // The user is changed last, because giving up root first would take away the right to
        // change the groups. A failure ends the child here, so the program never runs as root by
        // mistake. `_exit` is used so that the copied test process runs none of its own exit
        // handlers or buffer flushes.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent has closed its writing end by now. Had it not, the loop below would wait forever,
    // since the pipe ends only when no writer is left.
    std::string err;
    char buffer[4096];
    // Reads to the end before waiting for the child: a child with more to say than the pipe holds
    // would otherwise block, and each would wait for the other.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    // The status is fetched to release the child and is not passed on. A child that could not
    // change user or start the program therefore shows up as an empty text, which the callers'
    // comparisons reject.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return err;
}

// A database file the operator may read but not write (an installation copied from a CD, a
// share mounted read-only for them): the engine opens it, and cannot; said in our words, and
// not as a server's trouble, since there is none.
TEST(Cli, ADatabaseFileTheOperatorCannotWriteIsSaidSo) {
    TestDb db("create table T (A integer);");
    // This process lets go of its connection before the file's mode changes and another process
    // opens it.
    db.connection().detach();
    const fs::path folder = db.dir().path();
    const fs::path file = folder / "zev.gdb";
    testsupport::writeFile(folder / "ZEV.INI", "[conexao]\r\nDatabase=LOCAL\r\n");
    // Mode 0644: the operator must be able to read the settings, or the run would stop before it
    // reaches the database.
    fs::permissions(folder / "ZEV.INI", fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::others_read);
    // Mode 0755: without the right to enter the folder, the other user could not get at anything
    // in it.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // Mode 0444 takes the right to write from the owner too, so the case also holds when the tests
    // run without root and the program keeps the same user.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The embedded engine's lock files, where the operator may write them.
    const fs::path locks = folder / "travas";
    fs::create_directory(locks);
    // Open to anyone, so that the lock files cannot be what fails and the database file is the one
    // obstacle left.
    fs::permissions(locks, fs::perms::all);
    const std::string err = runProgramAsOperator(
        {TARVOLO_PROGRAM, "tables"},
        {"ZEV_DIR=" + folder.string() + "/", "FIREBIRD_LOCK=" + locks.string() + "/"});
    // The expected text stops after the label, and the engine's words follow it unchecked.
    EXPECT_EQ(
        err.rfind("Não foi possível abrir o banco de dados.\nMotivo: o arquivo de banco de dados " +
                      file.string() +
                      " só pode ser lido: o sistema não permite gravar nele. Quem abre o banco de "
                      "dados precisa "
                      "de permissão de gravação no arquivo.\nDetalhe: ",
                  0),
        0u)
        << err;

    // Nor may the engine keep its lock files where the operator may not write (a lock folder
    // left to the server's account).
    const fs::path closed = folder / "fechada";
    fs::create_directory(closed);
    // Mode 0000 shuts the folder to its owner as well. The database file is still read-only, yet
    // the message expected below is about the lock folder, so that obstacle is met first.
    fs::permissions(closed, fs::perms::none);
    const std::string locked = runProgramAsOperator(
        {TARVOLO_PROGRAM, "tables"},
        {"ZEV_DIR=" + folder.string() + "/", "FIREBIRD_LOCK=" + closed.string() + "/"});
    // The comparison ends at the opening quote, which leaves the name of the failed operation out
    // of it.
    EXPECT_EQ(locked.rfind("Não foi possível abrir o banco de dados.\nMotivo: o sistema "
                           "operacional não deixou o banco de "
                           "dados usar " +
                               closed.string() + "/ (a operação \"",
                           0),
              0u)
        << locked;
    // Gives the owner the rights back, since without root a recursive removal could not open the
    // folder.
    fs::permissions(closed, fs::perms::owner_all);
}

// A refusal of the database: the reason in Portuguese, whole sentences, and the engine's own
// text on a line of its own.
TEST(Cli, RefusalsGiveTheReasonAndTheDatabasesTextApart) {
    // The primary key and the named constraint guard different columns, so the refusal can be
    // traced to the one that was broken.
    TestDb db(
        "create table DUP (ID integer not null primary key, C integer constraint UQ_C unique);"
        "insert into DUP values (1, 1);");
    const fs::path file = db.dir().path() / "DUP.TXT";
    testsupport::writeFile(file, testsupport::tableFile({"ID", "C"}, {{"1", "1"}, {"2", "1"}}));
    Outcome r = run({"import", file.string()});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "Arquivo DUP.TXT, linha 5, coluna C: o banco de dados recusou o registro: o valor 1 "
              "da coluna C repete a "
              "chave única UQ_C de outro registro. Nada foi alterado.\n");
    // 55 is the length of the expected text, label and final space included. It must change
    // together with the literal.
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1, 55),
              "Detalhe: violation of PRIMARY or UNIQUE KEY constraint ")
        << r.err;
    EXPECT_EQ(db.dump("select ID, C from DUP"), "1|1\n");

    // A trigger's exception, on a row the file drops and on a new one: the row, the trigger and
    // its words, a refusal's exit code.
    db.run("create exception E_NAO 'registro protegido';");
    // The trigger's body has semicolons of its own, so it is sent as one statement and not as a
    // list of them. In a deletion `new.ID` is null and `coalesce` falls back on `old.ID`, so the
    // exception strikes rows 1 and 9 whether they come or go.
    db.runOne(
        "create trigger DUP_GUARDA for DUP before insert or delete as begin"
        " if (coalesce(new.ID, old.ID) in (1, 9)) then exception E_NAO; end");
    for (const auto& [rows, said] :
         {std::pair{std::vector<std::vector<std::string_view>>{{"2", "2"}},
                    "Arquivo DUP.TXT: o banco de dados recusou excluir o registro (ID = 1) da "
                    "tabela DUP, que o arquivo não traz mais: o gatilho DUP_GUARDA diz: registro "
                    "protegido (exceção E_NAO). Nada foi alterado.\n"},
          std::pair{std::vector<std::vector<std::string_view>>{{"1", "1"}, {"9", "9"}},
                    "Arquivo DUP.TXT, linha 5: o banco de dados recusou o registro: o gatilho "
                    "DUP_GUARDA diz: registro protegido (exceção E_NAO). Nada foi alterado.\n"}}) {
        // Only the header comes from the helper. The rows are appended in the file's own format,
        // with the marker after each field.
        std::string text = testsupport::tableFile({"ID", "C"}, {});
        for (const auto& row : rows)
            text += std::string(row[0]) + "|@#&*" + std::string(row[1]) + "|@#&*\r\n";
        testsupport::writeFile(file, text);
        Outcome refused = run({"import", file.string()});
        EXPECT_EQ(refused.code, 4);
        EXPECT_EQ(refused.err.substr(0, refused.err.find('\n') + 1), said) << refused.err;
        // Checked after each file, so the second one starts from the same single row as the first.
        EXPECT_EQ(db.dump("select ID, C from DUP"), "1|1\n");
    }
}

}  // namespace
