// The Debian package of this build, as the package_unpack test leaves it: the .deb, and what
// dpkg installs unpacked into a scratch root. Everything is tried from that root, as an operator
// on a Debian desktop would meet it: the program, the manual pages, the desktop entry and
// icons, the documents and the bash completion.

#include "tests/reliability/Common.h"
#include "tests/support/TestDb.h"
#include "text/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using reliability::RunResult;
using testsupport::readFile;

// kRoot is built from kWork, so the two keep this order: constants at namespace scope in one file
// are initialised from top to bottom.
const fs::path kWork = PACKAGE_WORK;
const fs::path kRoot = kWork / "root";

// Takes the first .deb the folder yields. Directory order is unspecified, so the work folder
// should hold a single package, or the choice becomes arbitrary. With none the path is empty,
// which Package::SetUp turns into a failure; a folder that does not exist makes the iterator
// throw.
fs::path debFile() {
    for (const auto& entry : fs::directory_iterator(kWork))
        if (entry.path().extension() == ".deb") return entry.path();
    return {};
}

// args[0] is the program, given by its full path, and each env entry is one "NAME=value" string.
// "NAME=" passes the variable with an empty value.
RunResult run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    return reliability::run({.args = std::move(args), .env = std::move(env)});
}

// Asks dpkg-deb for one control field. A failure is recorded with EXPECT, since ASSERT needs a
// function returning void, so the caller still gets whatever was printed and goes on to compare
// it.
std::string field(const std::string& name) {
    RunResult r = run({"/usr/bin/dpkg-deb", "--field", debFile().string(), name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Drops the one line end dpkg-deb adds, so "tarvolo\n" compares equal to "tarvolo".
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

// Splits without keeping the line ends. A final line end adds no empty element, but empty lines
// inside the text stay: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Every match of the regex's first group in the program's own sources: every folder's .cpp
// and .h files but those of the tests, the benchmark, the fuzzers and the build trees.
std::set<std::string> inSources(const std::regex& re) {
    std::set<std::string> found;
    for (const auto& top : fs::directory_iterator(SOURCE_DIR)) {
        // The names are tested at the top level alone; a folder called tests deeper inside a
        // source folder is still read. Files lying directly in SOURCE_DIR are passed over, as they
        // are not directories.
        const std::string name = top.path().filename().string();
        if (!top.is_directory() || name.starts_with(".") || name.starts_with("build") ||
            name == "tests" || name == "bench" || name == "fuzz")
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(top.path())) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            // The text needs a name of its own: the regex iterators point into it, and a temporary
            // would be gone before the first match is read.
            const std::string text = readFile(entry.path());
            for (std::sregex_iterator m(text.begin(), text.end(), re), end; m != end; ++m)
                found.insert((*m)[1]);
        }
    }
    return found;
}

// The usage the packaged program prints.
std::string usage() {
    RunResult r = run({(kRoot / "usr/bin/tarvolo").string(), "--help"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// Fixture for the tests that need the .deb itself or its unpacked tree. The parameterised suites
// further down do not derive from it, so they do not run this check and fail on the absent files
// instead.
class Package : public testing::Test {
  protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so the bodies may
    // count on debFile() giving a real path.
    void SetUp() override { ASSERT_FALSE(debFile().empty()) << "no package in " << kWork; }
};

TEST_F(Package, ControlFieldsNameTheVersionAndWhatTheProgramLoads) {
    RunResult arch = run({"/usr/bin/dpkg", "--print-architecture"});
    ASSERT_EQ(arch.exitCode, 0);
    arch.out.pop_back();  // its line end
    // PROJECT_VERSION is a string literal that joins its neighbours at compile time; only the
    // architecture is added at run time. On amd64 the name ends in "_amd64.deb".
    EXPECT_EQ(debFile().filename().string(), "tarvolo_" PROJECT_VERSION "_" + arch.out + ".deb");
    EXPECT_EQ(field("Package"), "tarvolo");
    EXPECT_EQ(field("Version"), PROJECT_VERSION);
    EXPECT_EQ(field("Architecture"), arch.out);
    const std::string depends = field("Depends");
    std::set<std::string> names;
    // Takes the name that starts each comma-separated entry and leaves its version behind: "libc6
    // (>= 2.34), libstdc++6 (>= 12)" gives libc6 and libstdc++6. Of alternatives written "a | b"
    // it takes just the first.
    const std::regex name("(?:^|, )([^ ,]+)");
    for (std::sregex_iterator m(depends.begin(), depends.end(), name), end; m != end; ++m)
        names.insert((*m)[1]);
    // The first two are loaded at run time; the rest only the library scan can have found.
    for (const char* package : {"firebird3.0-server-core", "qt6-translations-l10n", "libfbclient2",
                                "libqt6widgets6", "libstdc++6"})
        EXPECT_EQ(names.count(package), 1u) << package << " not in: " << depends;
    // Compared as one text, so the order and the spacing of the list count too.
    EXPECT_EQ(field("Recommends"), "firebird3.0-utils, firebird3.0-server");
}

TEST_F(Package, LintianFindsNoErrors) {
    // With --fail-on error, lintian's warnings leave the exit code at 0; they do not fail this
    // test.
    RunResult r = run({"/usr/bin/lintian", "--fail-on", "error", debFile().string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// The installed program, run from the scratch root.
struct CommandCase {
    // Becomes the last part of the test's name, so googletest wants it unique within the suite and
    // made of letters and digits.
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // what stdout holds (a regex)
    std::string err;  // what stderr holds (a regex)
    // Variables set for this case; they win over the blank display settings that Runs adds.
    std::vector<std::string> env = {};
};

class InstalledProgram : public testing::TestWithParam<CommandCase> {};

TEST_P(InstalledProgram, Runs) {
    const CommandCase& c = GetParam();
    std::vector<std::string> args{(kRoot / "usr/bin/tarvolo").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env = c.env;
    // Blanks the display variables the case does not set, so the result is the same on a desktop
    // and on a build machine without one. The "=" belongs to the prefix compared: "DISPLAY=:987"
    // keeps DISPLAY as given, while WAYLAND_DISPLAY and QT_QPA_PLATFORM are still added empty.
    for (std::string none : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="})
        if (std::none_of(env.begin(), env.end(),
                         [&](const std::string& e) { return e.starts_with(none); }))
            env.push_back(none);
    RunResult r = run(args, env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(c.out))) << r.out;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(c.err))) << r.err;
}

// In these patterns "^$" asks for an empty stream, and "[^]*" runs across line ends, where "."
// would stop. Parentheses of the messages are escaped, as they would otherwise form groups. The
// lambda at the end yields names such as Package/InstalledProgram.Runs/Version.
INSTANTIATE_TEST_SUITE_P(
    Package, InstalledProgram,
    testing::Values(
        CommandCase{"Version", {"--version"}, 0, "^tarvolo " PROJECT_VERSION "\n$", "^$"},
        CommandCase{"ShortVersion", {"-V"}, 0, "^tarvolo " PROJECT_VERSION "\n$", "^$"},
        CommandCase{"Help", {"--help"}, 0, "^Uso: tarvolo [^]*\n  --version ", "^$"},
        CommandCase{"CommandHelp", {"export", "--help"}, 0, "^Uso: tarvolo export ", "^$"},
        CommandCase{
            "UnknownCommand", {"versao"}, 2, "^$", "^Comando desconhecido: versao\n\nUso: tarvolo"},
        CommandCase{"NoDisplay",
                    {},
                    2,
                    "^$",
                    "^Nenhuma tela disponível \\(DISPLAY não definido\\)[^]*\nUso: tarvolo"},
        // A display named that cannot be opened: the same, not Qt's abort; nothing of Qt's own.
        CommandCase{"DisplayThatCannotBeOpened",
                    {},
                    2,
                    "^$",
                    "^Nenhuma tela disponível \\(a tela :987 não pôde ser aberta\\): as janelas "
                    "não podem ser "
                    "abertas. Use a linha de comando:\n\nUso: tarvolo [^]*Veja man tarvolo.\n$",
                    {"DISPLAY=:987", "XDG_RUNTIME_DIR="}}),
    [](const auto& info) { return std::string(info.param.name); });

// A new user's first steps with the installed program: no ZEV folder, no runtime folder named;
// what it makes, and the way from the demo to a first export and back.
TEST_F(Package, FirstStepsFromNothing) {
    // Serves as HOME for each command below, so the steps share one account. Their order matters:
    // init makes the settings and the database, export needs both, and check and import read the
    // file that export wrote.
    testsupport::TempDir home;
    const std::string tool = (kRoot / "usr/bin/tarvolo").string();
    // The empty values override what the tester's own session may have set, which could otherwise
    // lead the program to a real ZEV folder or Firebird lock folder.
    const std::vector<std::string> env{"HOME=" + home.path().string(), "ZEV_DIR=",
                                       "XDG_RUNTIME_DIR=", "FIREBIRD_LOCK=", "LC_ALL=C.UTF-8"};
    // Keeps its final slash, as the messages of init show the folder that way; the message of
    // export shows it without, hence the substr there.
    const std::string zev = home.path().string() + "/ZEV/";
    RunResult none = run({tool, "tables"}, env);
    EXPECT_EQ(none.exitCode, 3);
    // rfind with position 0 can match at the start alone, so this is a "starts with" test; what
    // follows the hint to run init is left open.
    EXPECT_EQ(
        none.err.rfind(
            "Falta o arquivo de configuração ZEV.INI.\nMotivo: O arquivo de configuração " + zev +
                "ZEV.INI não existe.\nPara começar com um banco local nesta conta: tarvolo init",
            0),
        0u)
        << none.err;
    RunResult init = run({tool, "init", "--demo"}, env);
    EXPECT_EQ(init.exitCode, 0) << init.err;
    // The whole output is compared, so a new or reworded line in init has to be changed here as
    // well. LC_ALL=C.UTF-8 names no country, and the expected text has pt_BR together with the
    // note that goes with a missing locale.
    EXPECT_EQ(init.out,
              "Pasta ZEV criada: " + zev + "\nConfiguração criada: " + zev +
                  "ZEV.INI (Database=LOCAL)\n" + msg::fill(msg::kInitRegion, {"pt_BR"}) + "\n" +
                  std::string(msg::kInitRegionNoLocale) +
                  "\nBanco de dados de demonstração criado: " + zev +
                  "zev.gdb (tabelas CLIENTES, FORNECEDORES, FUNCIONARIOS, ITENS_PEDIDO, PEDIDOS e "
                  "PRODUTOS)\n" +
                  msg::fill(msg::kInitNext, {msg::kPosixWords.manual}) + "\n");
    EXPECT_EQ(run({tool, "export", "CLIENTES"}, env).out,
              "CLIENTES.TXT Gerado com Sucesso em " + zev.substr(0, zev.size() - 1) +
                  " (120 registro(s) da tabela \"CLIENTES\")\n");
    RunResult check = run({tool, "check", "CLIENTES.TXT"}, env);
    EXPECT_EQ(check.exitCode, 0) << check.err;
    // The file comes straight from the same table, so the round trip must find all 120 records
    // unchanged. One altered or added record would mean that export or import does not keep a
    // value as it was.
    RunResult load = run({tool, "import", "CLIENTES.TXT"}, env);
    EXPECT_EQ(load.exitCode, 0) << load.err;
    EXPECT_EQ(
        load.out,
        "Gerado Com Sucesso! Tabela CLIENTES: 120 registro(s) sem alteração, 0 alterado(s), 0 "
        "novo(s) e 0 excluído(s).\n");
}

// A manual page rendered as man shows it: headings and the text under each.
struct RenderedPage {
    std::string header, footer;                  // the first line and the last
    // Keyed by the heading exactly as printed. Each line of the text keeps its indent and ends in
    // "\n", which the patterns of the tests rely on to find the start and end of a line.
    std::map<std::string, std::string> section;  // heading -> its text
};

// Runs man on the page file and cuts the output into header, footer and sections. The dashes are
// made plain first, so that an option such as --version can be searched for as it is typed.
RenderedPage render(const fs::path& page) {
    // Wide enough that no line of the page breaks, so every name stays whole.
    RunResult r = run({"/usr/bin/man", "-l", page.string()},
                      {"MANWIDTH=250", "LC_ALL=C.UTF-8", "MAN_KEEP_FORMATTING="});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> text = lines(r.out);
    // groff's Unicode minus and hyphen for the options' dashes.
    for (std::string& line : text)
        for (const char* dash : {"\u2212", "\u2010"})
            for (std::size_t at; (at = line.find(dash)) != std::string::npos;)
                line.replace(at, std::string(dash).size(), "-");
    while (!text.empty() && text.back().empty()) text.pop_back();
    RenderedPage out;
    // Too short to have both a header and a footer. The page returned is empty, and the caller's
    // checks of header and headings then report it.
    if (text.size() < 2) return out;
    out.header = text.front();
    out.footer = text.back();
    // The footer starts in the first column like a heading, so left in place it would be stored as
    // one more section.
    text.pop_back();
    std::string heading;
    for (const std::string& line : std::vector<std::string>(text.begin() + 1, text.end())) {
        // man indents the text and sets headings in the first column, so a non-empty line without
        // a leading space opens a new section.
        if (!line.empty() && line[0] != ' ') {
            heading = line;
            // Indexing alone creates the entry, so a heading with no text under it still counts as
            // present.
            out.section[heading];
        } else if (!heading.empty()) {
            out.section[heading] += line + "\n";
        }
    }
    return out;
}

struct ManualCase {
    const char* name;
    // Relative to kRoot, without a leading slash: joining an absolute path with "/" would discard
    // kRoot and test the file of the running system.
    const char* path;
    // Headings, in the page's language, of: name, synopsis, description, commands, the ZEV
    // folder, ZEV.INI, file format, exit status, environment, files, examples.
    std::vector<std::string> headings;
};

class ManualPage : public testing::TestWithParam<ManualCase> {};

TEST_P(ManualPage, RendersWithoutWarnings) {
    const fs::path page = kRoot / GetParam().path;
    // The formatter's warnings go to stderr while man may still exit with 0, so both are checked.
    // The formatted output itself is not looked at here.
    RunResult r =
        run({"/usr/bin/man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page.string()},
            {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // lexgrog reads the NAME section the way the whatis index does. A page it cannot parse would
    // be missing from whatis and apropos.
    RunResult whatis = run({"/usr/bin/lexgrog", page.string()});
    EXPECT_EQ(whatis.exitCode, 0) << whatis.out << whatis.err;
    EXPECT_NE(whatis.out.find("\"tarvolo - "), std::string::npos) << whatis.out;
}

// What the page documents follows the program: every command and option of its usage, every
// exit code the usage names, every ZEV.INI key and every environment variable the code reads.
TEST_P(ManualPage, DocumentsWhatTheProgramHas) {
    const ManualCase& c = GetParam();
    RenderedPage page = render(kRoot / c.path);
    EXPECT_NE(page.header.find("TARVOLO(1)"), std::string::npos) << page.header;
    for (const std::string& heading : c.headings)
        EXPECT_EQ(page.section.count(heading), 1u) << heading;
    // Stops here, because the checks below look into the sections by heading; one missing heading
    // would bring a long run of failures that say nothing new.
    if (testing::Test::HasFailure()) return;
    // The second argument is a regex, not plain text. An unknown heading is not an error:
    // section[] adds it with an empty text, in which a name is then not found.
    auto has = [&](const std::string& heading, const std::string& what) {
        return std::regex_search(page.section[heading], std::regex(what));
    };
    // The numbers are positions in ManualCase::headings, so a heading added or moved there shifts
    // these too.
    const std::string& synopsis = c.headings[1];
    const std::string& commands = c.headings[3];
    const std::string& ini = c.headings[5];
    const std::string& exitStatus = c.headings[7];
    const std::string& environment = c.headings[8];

    EXPECT_TRUE(has(c.headings[0], "^ {7}tarvolo - ")) << page.section[c.headings[0]];
    const std::string help = usage();
    std::set<std::string> listed;
    // Takes the first word of the lines indented by exactly two spaces: "\n  export " gives
    // export. Lines indented deeper fail on their third space, and the exit codes fail because
    // they are digits.
    const std::regex commandLine("\n  ([-a-z]+) ");
    for (std::sregex_iterator m(help.begin(), help.end(), commandLine), end; m != end; ++m)
        listed.insert((*m)[1]);
    // Guards the loop below: if the layout of the usage changed and nothing matched, the loop
    // would pass without checking a command.
    EXPECT_GE(listed.size(), 6u) << help;
    for (const std::string& command : listed) {
        // "." does not cross a line end, so the command has to stand on the same synopsis line as
        // the program's name.
        EXPECT_TRUE(has(synopsis, "tarvolo .*" + command + "( |\n)")) << command;
        // Seven spaces are man's indent for an entry's own name; its description lies deeper, so a
        // mere mention there does not count.
        EXPECT_TRUE(has(commands, "(^|\n) {7}" + command + "( |\n)")) << command;
    }

    // Every exit code the usage lists, one a line under its heading, has its paragraph.
    const std::size_t codesAt = help.find("Códigos de saída:\n");
    // Has to be fatal: substr with npos as its start would throw.
    ASSERT_NE(codesAt, std::string::npos) << help;
    const std::string codeText = help.substr(codesAt);
    std::vector<std::string> named;
    // Each match begins with the line end before the code, and for the first code that is the
    // heading's own. It does not consume the line end after it, so codes on successive lines are
    // all found.
    const std::regex code("\n  (\\d+) ");
    for (std::sregex_iterator m(codeText.begin(), codeText.end(), code), end; m != end; ++m) {
        named.push_back((*m)[1]);
        EXPECT_TRUE(has(exitStatus, "(^|\n) {7}" + std::string((*m)[1]) + " ")) << (*m)[1];
    }
    // Fixes the codes and their order, so a code added to the usage must be added here and to the
    // pages.
    EXPECT_EQ(named, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "130", "141"}))
        << codeText;

    // Finds a key where the code writes it as a literal right after the section's name: "conexao",
    // "Database" gives Database. A key held in a constant would escape this search.
    const auto keys = inSources(std::regex("\"conexao\", \"([A-Za-z_]+)\""));
    EXPECT_FALSE(keys.empty());
    for (const std::string& key : keys) EXPECT_TRUE(has(ini, "(^|\n) {7}" + key + "\n")) << key;
    // Matches getenv or environment called with a literal name, as in getenv("HOME"). The closing
    // parenthesis is part of the pattern, so a call with a second argument is not counted.
    const auto variables = inSources(std::regex("(?:getenv|environment)\\(\"([A-Z_]+)\"\\)"));
    EXPECT_FALSE(variables.empty());
    // One entry may name several variables: in "LC_ALL, LANG" the optional group passes over
    // "LC_ALL, " to reach LANG. The \b at the end keeps LANGUAGE from standing in for LANG.
    for (const std::string& variable : variables)
        EXPECT_TRUE(has(environment, "(^|\n) {7}([A-Z_]+, )*" + variable + "\\b")) << variable;
    // The space after the version keeps 1.2 from being satisfied by a footer that says 1.2.1.
    EXPECT_NE(page.footer.find("Tarvolo " PROJECT_VERSION " "), std::string::npos) << page.footer;

    // The files by the folder's variable; the server's database and the local one by their names.
    const std::string& files = c.headings[9];
    // The replacement puts a backslash before each "$" and ".", turning $ZEV_DIR/ZEV.INI into
    // \$ZEV_DIR/ZEV\.INI. Unescaped, the "$" would mean the end of the text and the path could not
    // match.
    for (const char* file :
         {"$ZEV_DIR/ZEV.INI", "$ZEV_DIR/zev.gdb", "/usr/share/doc/tarvolo/examples/ZEV.INI",
          "/usr/share/doc/tarvolo/examples/demo.sql"})
        EXPECT_TRUE(
            has(files, "(^|\n) {7}" + std::regex_replace(file, std::regex("[$.]"), "\\$&") + "\n"))
            << file;
    // The searches heed case, so these are two separate demands: the page must show both
    // spellings.
    EXPECT_TRUE(has(ini, "Zev\\.gdb")) << page.section[ini];
    EXPECT_TRUE(has(ini, "zev\\.gdb")) << page.section[ini];
}

// Each list holds eleven headings in the order ManualCase gives. Brazil and Portugal expect the
// same headings, but each has a file of its own that must render and be complete.
INSTANTIATE_TEST_SUITE_P(
    Package, ManualPage,
    testing::Values(
        ManualCase{"Portuguese",
                   "usr/share/man/pt_BR/man1/tarvolo.1.gz",
                   {"NOME", "SINOPSE", "DESCRIÇÃO", "COMANDOS", "A PASTA ZEV", "O ARQUIVO ZEV.INI",
                    "FORMATO DO ARQUIVO", "CÓDIGOS DE SAÍDA", "AMBIENTE", "ARQUIVOS", "EXEMPLOS"}},
        ManualCase{"Portugal",
                   "usr/share/man/pt/man1/tarvolo.1.gz",
                   {"NOME", "SINOPSE", "DESCRIÇÃO", "COMANDOS", "A PASTA ZEV", "O ARQUIVO ZEV.INI",
                    "FORMATO DO ARQUIVO", "CÓDIGOS DE SAÍDA", "AMBIENTE", "ARQUIVOS", "EXEMPLOS"}},
        ManualCase{
            "English",
            "usr/share/man/man1/tarvolo.1.gz",
            {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "THE ZEV FOLDER", "THE ZEV.INI FILE",
             "FILE FORMAT", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The other installed files, each checked for what makes it work where it lies.
struct FileCase {
    const char* name;
    const char* path;
    // Called once the file is known to exist. An ASSERT inside it leaves the check function alone,
    // not the whole test, which is why it is called last.
    void (*check)(const fs::path& file);
};

class InstalledFile : public testing::TestWithParam<FileCase> {};

TEST_P(InstalledFile, IsInPlaceAndSound) {
    const fs::path file = kRoot / GetParam().path;
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    // Demands exactly 0644. The mask keeps the nine read, write and execute bits, so set-id and
    // sticky bits are not compared.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    GetParam().check(file);
}

void checkDesktopEntry(const fs::path& file) {
    RunResult r = run({"/usr/bin/desktop-file-validate", file.string()});
    EXPECT_EQ(r.exitCode, 0);
    // The validator can print warnings and still exit with 0, so silence is required as well.
    EXPECT_EQ(r.out + r.err, "");
    const std::string text = readFile(file);
    std::smatch m;
    // Stops at the first space, so arguments after the program are left out. The match refers to
    // text, which must stay alive and unchanged, and m[1] is used before the next search
    // overwrites it.
    ASSERT_TRUE(std::regex_search(text, m, std::regex("\nExec=([^ \n]+)")));
    EXPECT_TRUE(fs::exists(kRoot / "usr/bin" / std::string(m[1]))) << m[1];
    ASSERT_TRUE(std::regex_search(text, m, std::regex("\nIcon=([^\n]+)")));
    // "%" stands for the icon's name: with Icon=tarvolo the first path becomes
    // 48x48/apps/tarvolo.png. Both the fixed size and the scalable form must exist under that
    // name.
    for (const char* icon : {"48x48/apps/%.png", "scalable/apps/%.svg"}) {
        std::string path = icon;
        path.replace(path.find('%'), 1, std::string(m[1]));
        EXPECT_TRUE(fs::exists(kRoot / "usr/share/icons/hicolor" / path)) << path;
    }
    EXPECT_TRUE(std::regex_search(text, std::regex("\nName\\[pt_BR\\]=.+\n")));
    EXPECT_TRUE(std::regex_search(text, std::regex("\nCategories=.*Office;.*Database;")));
}

// Reads the start of the file by position: 8 bytes of signature, 4 of chunk length, 4 of chunk
// type, then 4 each for width and height, 24 in all. 0x30 is 48. The expected size is built with
// an explicit length, as its zero bytes would otherwise end the string.
void checkPng48(const fs::path& file) {
    const std::string bytes = readFile(file);
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    // Width and height, big-endian.
    EXPECT_EQ(bytes.substr(16, 8), std::string("\0\0\0\x30\0\0\0\x30", 8));
}

// Looks for literal text, so xmlns has to be the first attribute of the svg element.
void checkSvg(const fs::path& file) {
    const std::string text = readFile(file);
    EXPECT_NE(text.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    EXPECT_NE(text.find("viewBox=\"0 0 48 48\""), std::string::npos);
}

// Byte for byte the same as the source tree's copy, so a package built before the last edit of
// FORMAT.md fails here until it is rebuilt.
void checkFormat(const fs::path& file) {
    EXPECT_EQ(readFile(file), readFile(fs::path(SOURCE_DIR) / "tablefile/FORMAT.md"));
}

void checkCopyright(const fs::path& file) {
    const std::string text = readFile(file);
    EXPECT_EQ(
        text.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n",
                   0),
        0u);
    EXPECT_NE(text.find("\nCopyright: "), std::string::npos);
    EXPECT_NE(text.find("\nLicense: "), std::string::npos);
}

void checkChangelog(const fs::path& file) {
    // With -c the text goes to stdout and the installed file stays as it is for the other tests.
    RunResult text = run({"/bin/gzip", "-dc", file.string()});
    ASSERT_EQ(text.exitCode, 0);
    // A Debian changelog has its newest entry first, so the very first line must carry the version
    // being built.
    EXPECT_EQ(text.out.rfind("tarvolo (" PROJECT_VERSION ") ", 0), 0u) << text.out;
}

void checkExampleSettings(const fs::path& file) {
    // Compared with the text the program's own messages produce, so the installed example cannot
    // drift from the template.
    EXPECT_EQ(readFile(file), msg::settingsTemplate(msg::kPosixWords));
}

void checkDemoScript(const fs::path& file) {
    EXPECT_EQ(readFile(file), readFile(fs::path(SOURCE_DIR) / "sql/demo.sql"));
}

void checkCompletion(const fs::path& file) {
    // -n parses the script without running it, which finds syntax errors only; what it offers is
    // tried by the BashCompletion suite.
    RunResult r = run({"/bin/bash", "-n", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Package, InstalledFile,
    testing::Values(
        FileCase{"DesktopEntry", "usr/share/applications/tarvolo.desktop", checkDesktopEntry},
        FileCase{"Icon48", "usr/share/icons/hicolor/48x48/apps/tarvolo.png", checkPng48},
        FileCase{"IconScalable", "usr/share/icons/hicolor/scalable/apps/tarvolo.svg", checkSvg},
        FileCase{"FormatDescription", "usr/share/doc/tarvolo/FORMAT.md", checkFormat},
        FileCase{"Copyright", "usr/share/doc/tarvolo/copyright", checkCopyright},
        FileCase{"Changelog", "usr/share/doc/tarvolo/changelog.gz", checkChangelog},
        FileCase{"ExampleSettings", "usr/share/doc/tarvolo/examples/ZEV.INI", checkExampleSettings},
        FileCase{"DemoScript", "usr/share/doc/tarvolo/examples/demo.sql", checkDemoScript},
        FileCase{"BashCompletion", "usr/share/bash-completion/completions/tarvolo",
                 checkCompletion}),
    [](const auto& info) { return std::string(info.param.name); });

// The completion as bash offers it: the command line so far, the last word being completed.
struct CompletionCase {
    const char* name;
    // The last word is the one under the cursor; "" there means that a space was typed and no
    // letter yet.
    std::vector<std::string> words;
    // The test sorts what bash offers by byte value, so these lists must be in that order: "-"
    // before letters and capitals before small letters, as in "--version", "-V", "check".
    std::vector<std::string> offered;  // sorted
    bool connects = true;              // false: the ZEV folder has no settings
};

class BashCompletion : public testing::TestWithParam<CompletionCase> {};

TEST_P(BashCompletion, Offers) {
    const CompletionCase& c = GetParam();
    testsupport::TestDb db(
        "create table CLIENTES (ID integer); create table CLIENTES_2020 (ID integer);"
        "create table PRODUTOS (ID integer);");
    // The embedded engine opens a database for one process only: the program's own.
    db.connection().detach();
    testsupport::TempDir files, empty;
    // Two spellings of the .txt extension, one file of another kind and a folder, so that the
    // cases can tell a filter by extension from one that takes any file.
    for (const char* name : {"A.TXT", "b.txt", "c.dat"})
        testsupport::writeFile(files.path() / name, "");
    fs::create_directory(files.path() / "sub");

    // Does by hand what bash does on Tab: sets the COMP_ variables, then calls the function with
    // the command, the current word and the one before. For "tarvolo", "export", "" COMP_CWORD is
    // 2, COMP_LINE is "tarvolo export " and COMP_POINT is 15. The offers are printed one a line.
    const std::string script =
        "source /usr/share/bash-completion/bash_completion\n"
        "source \"$ROOT/usr/share/bash-completion/completions/tarvolo\"\n"
        "cd \"$FILES\"\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
        "_tarvolo \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // After -c and the script, the next argument becomes $0. The extra "bash" fills that place, so
    // the words of the case start at $1. The two options keep the tester's own bash setup out.
    std::vector<std::string> args{"/bin/bash", "--norc", "--noprofile", "-c", script, "bash"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    // The unpacked usr/bin comes first in PATH, so a call to tarvolo by name finds the packaged
    // program before one installed on the machine.
    std::vector<std::string> env{"ROOT=" + kRoot.string(), "FILES=" + files.path().string(),
                                 "PATH=" + (kRoot / "usr/bin").string() + ":/usr/bin:/bin"};
    if (!c.connects) env.push_back("ZEV_DIR=" + empty.path().string());
    RunResult r = run(args, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Anything on stderr would be written into the operator's command line while typing, so even a
    // failed connection has to stay silent.
    EXPECT_EQ(r.err, "");
    std::vector<std::string> offered;
    // With no offers printf still prints one empty line, which must not count as an offer.
    for (const std::string& line : lines(r.out))
        if (!line.empty()) offered.push_back(line);
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, c.offered);
}

INSTANTIATE_TEST_SUITE_P(
    Package, BashCompletion,
    testing::Values(
        CompletionCase{
            "Commands",
            {"tarvolo", ""},
            {"--help", "--version", "-V", "check", "export", "help", "import", "init", "tables"}},
        CompletionCase{"CommandByItsStart", {"tarvolo", "ex"}, {"export"}},
        CompletionCase{"OptionByItsStart", {"tarvolo", "--v"}, {"--version"}},
        CompletionCase{"TablesForExport",
                       {"tarvolo", "export", ""},
                       {"CLIENTES", "CLIENTES_2020", "PRODUTOS"}},
        CompletionCase{"TablesWithoutRegardToCase",
                       {"tarvolo", "export", "cli"},
                       {"CLIENTES", "CLIENTES_2020"}},
        CompletionCase{
            "TextFilesAndFoldersForImport", {"tarvolo", "import", ""}, {"A.TXT", "b.txt", "sub"}},
        CompletionCase{"TextFilesForCheck", {"tarvolo", "check", "b"}, {"b.txt"}},
        CompletionCase{"NothingAfterTables", {"tarvolo", "tables", ""}, {}},
        CompletionCase{"OptionsOfExport",
                       {"tarvolo", "export", "--"},
                       {"--help", "--quieto", "--saida", "--todas"}},
        CompletionCase{"OptionsOfInit", {"tarvolo", "init", "-"}, {"--demo", "--help", "--regiao"}},
        CompletionCase{"TablesAfterTabela",
                       {"tarvolo", "import", "--tabela", "cli"},
                       {"CLIENTES", "CLIENTES_2020"}},
        CompletionCase{"FilesAfterTheTable",
                       {"tarvolo", "check", "-t", "PRODUTOS", ""},
                       {"A.TXT", "b.txt", "sub"}},
        CompletionCase{
            "AnyFileForSaida", {"tarvolo", "export", "-o", ""}, {"A.TXT", "b.txt", "c.dat", "sub"}},
        CompletionCase{"CommandsForHelp", {"tarvolo", "help", "i"}, {"import", "init"}},
        // A set: more tables after the first, more files or folders after the first file.
        CompletionCase{"TablesAfterATable",
                       {"tarvolo", "export", "CLIENTES", ""},
                       {"CLIENTES", "CLIENTES_2020", "PRODUTOS"}},
        CompletionCase{
            "FilesAfterAFile", {"tarvolo", "import", "A.TXT", ""}, {"A.TXT", "b.txt", "sub"}},
        CompletionCase{"NothingAfterTheCommandForHelp", {"tarvolo", "help", "export", ""}, {}},
        CompletionCase{
            "NoTablesAndNoNoiseWithoutAConnection", {"tarvolo", "export", ""}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
