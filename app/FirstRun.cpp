/*
 * Makes a ZEV folder ready for its first use and runs SQL scripts, such as the demo's, on an open
 * connection. prepareZevFolder first checks the region, the folder, the settings and the database
 * while nothing has been made, then makes the folder, the database and ZEV.INI in that order, and
 * joins the report last. The FirstRun it fills also steers the clean-up: the error paths read its
 * flags to take away what this run made. There, errors of the engine and of its host leave as
 * FirstRunError, while runScript lets db::Error through to its caller.
 */
#include "app/FirstRun.h"

#include "app/Engine.h"
#include "app/EngineHost.h"
#include "app/HostFormats.h"
#include "app/Settings.h"
#include "app/Uconect.h"
#include "db/Error.h"
#include "db/Refusal.h"
#include "platform/Platform.h"
#include "text/Names.h"
#include "text/messages.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

namespace {

// Returns a view into the caller's text, not a copy, so it must not outlive that text. Blank input
// gives an empty view, by which runScript knows a statement with nothing in it.
std::string_view trimmed(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The words of a statement, upper-cased, for isql's own commands.
std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::string word;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // An empty word is not stored, so a run of blanks counts as one break: "set  term ^"
            // gives SET, TERM and ^.
            if (!word.empty()) out.push_back(text::upperCase(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(text::upperCase(word));
    return out;
}

// Writes the bytes through to the disk and removes the file again when a step fails, so a
// half-written ZEV.INI is not left for the next start to read.
void writeNewFile(const fs::path& path, std::string_view bytes) {
    std::FILE* f = platform::createNew(path);
    const std::string shown = platform::utf8FromPath(path);
    if (!f)
        throw FirstRunError(
            msg::fill(msg::kWriteFailed, {shown, platform::errorText(errno ? errno : EIO)}));
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && platform::flushToDisk(f);
    // Taken before fclose and remove, since either may change errno. EIO stands in for a zero, so
    // the message has a cause to show.
    const int err = errno ? errno : EIO;
    // fclose comes first in the test so that the file is closed even when the write has already
    // failed.
    if (std::fclose(f) != 0 || !written) {
        platform::remove(path);
        throw FirstRunError(msg::fill(msg::kWriteFailed, {shown, platform::errorText(err)}));
    }
}

// The tables of a database, for the report: "CLIENTES, PEDIDOS e PRODUTOS".
std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With three names, i = 1 gives ", " (2 is not 3) and i = 2 gives kAnd (3 is 3). One name
        // gets no separator, and an empty list gives an empty text.
        if (i > 0) out += i + 1 == names.size() ? msg::kAnd : ", ";
        out += names[i];
    }
    return out;
}

}  // namespace

// Gathers a statement piece by piece, leaving comments out, and hands it to `run` at a terminator
// outside quotes and comments. Statements that ran before a refused one stay committed, so a
// caller that wants all or nothing must discard the database, as prepareZevFolder does by removing
// the file.
void runScript(db::Connection& conn, std::string_view script) {
    std::string terminator = ";";
    std::string statement;
    auto run = [&](std::string_view text) {
        text = trimmed(text);
        if (text.empty()) return;
        const std::vector<std::string> w = words(text);
        // isql's own commands: the terminator, and a commit that each statement's own makes moot.
        if (w.size() == 3 && w[0] == "SET" && (w[1] == "TERM" || w[1] == "TERMINATOR")) {
            // Cut from the text itself, not from the upper-cased words, so a terminator with
            // letters keeps its case. In "SET TERM ^" the last blank is at index 8, so the
            // terminator becomes "^", and the semicolons in a trigger's body no longer end the
            // statement.
            terminator = std::string(text.substr(text.find_last_of(" \t\r\n") + 1));
            return;
        }
        // Covers COMMIT and COMMIT WORK; a form with more words goes to the database like other
        // statements.
        if (!w.empty() && w[0] == "COMMIT" && w.size() <= 2) return;
        // Firebird makes a new table usable at commit, so a transaction for each statement lets
        // the script's INSERTs find the tables made before them.
        db::Transaction tra = conn.startWrite();
        tra.execute(text);
        tra.commit();
    };
    for (std::size_t i = 0; i < script.size();) {
        const std::string_view rest = script.substr(i);
        if (rest.starts_with("--")) {
            const std::size_t end = rest.find('\n');
            // The line's own break is skipped with the comment and put back below, so the words
            // before and after stay apart. A comment with no break after it ends the script.
            i = end == std::string_view::npos ? script.size() : i + end + 1;
            statement += '\n';
            continue;
        }
        if (rest.starts_with("/*")) {
            const std::size_t end = rest.find("*/", 2);
            i = end == std::string_view::npos ? script.size() : i + end + 2;
            statement += ' ';
            continue;
        }
        // Quoted text is copied in one step, before the terminator is looked for, so 'a;--b'
        // neither ends the statement nor starts a comment. An unclosed quote takes the rest of the
        // script.
        if (rest.front() == '\'' || rest.front() == '"') {
            // A doubled quote inside closes and opens again: the text is kept as it is.
            const std::size_t end = rest.find(rest.front(), 1);
            const std::size_t n = end == std::string_view::npos ? rest.size() : end + 1;
            statement.append(rest.substr(0, n));
            i += n;
            continue;
        }
        if (rest.starts_with(terminator)) {
            run(statement);
            statement.clear();
            i += terminator.size();
            continue;
        }
        statement += rest.front();
        ++i;
    }
    // The last statement may lack its terminator; when just blanks are left, `run` returns without
    // a transaction.
    run(statement);
}

// When neither the host nor the embedded engine is there, this tries a login with an empty
// password to see whether a server answers. The login need not succeed: of the database errors,
// just the one that says no server was reached gives a reason back.
std::string whyNoLocalDatabase(const std::string& database) {
    if (engineHostUsed() || db::embeddedEngineAvailable()) return {};
    const std::string location =
        database.empty() ? resolveLocation("LOCAL", zevFolder()) : database;
    try {
        db::Connection conn =
            db::Connection::open(attachOptions(connectionParams(location, "sysdba", "")));
        conn.detach();
    } catch (const db::Error& e) {
        // Any answer (no such file, a login refused) is a server's.
        if (e.noServer()) return msg::fill(msg::kNoEngineNoServer, {location});
    }
    return {};
}

// May be run again on a folder that is partly made: what is there is kept and the rest is added.
// With the folder's own database present, no ZEV.INI and `demo` false, the database stays as it is
// and ZEV.INI is written.
FirstRun prepareZevFolder(bool demo, const std::string& region) {
    // Checked first, so a mistyped region fails before anything is made.
    if (!region.empty() && !regionLocale(region))
        throw FirstRunError(msg::fill(msg::kInitBadRegion, {region}));
    FirstRun r;
    r.folder = zevFolder();
    const fs::path folder = platform::pathFromUtf8(r.folder);
    const fs::path ini = settingsPath();
    r.settingsFile = platform::utf8FromPath(ini);
    std::vector<std::string> report;

    std::error_code ec;
    // The folder's name ends with a separator: "/home/x/ZEV/" has an empty filename, and its
    // parent_path is "/home/x/ZEV". Without this step the parent made further down would be the
    // folder itself, not "/home/x".
    const fs::path bare = folder.filename().empty() ? folder.parent_path() : folder;
    const fs::file_status folderStatus = fs::status(bare, ec);
    // A missing folder may set ec as well, so the type is tested too; what fails here is a folder
    // whose state could not be read.
    if (ec && folderStatus.type() != fs::file_type::not_found)
        throw FirstRunError(
            msg::fill(msg::kInitCannotMakeFolder, {r.folder, platform::errorText(ec.value())}));
    if (folderStatus.type() != fs::file_type::not_found &&
        folderStatus.type() != fs::file_type::directory)
        throw FirstRunError(
            msg::fill(msg::kInitCannotMakeFolder, {r.folder, platform::errorText(EEXIST)}));

    // An existing ZEV.INI decides; a new one names the folder's own database.
    const bool haveSettings = fs::exists(ini, ec) || ec;
    ConnectionSettings settings;
    // An error while looking for ZEV.INI also counts as having one, so a file that cannot be
    // examined is not taken for missing and written anew.
    if (haveSettings) {
        try {
            settings = readConnectionSettings(ini, r.folder);
        } catch (const SettingsError& e) {
            throw FirstRunError(msg::fill(msg::kInitBadSettings, {e.what()}));
        }
    } else {
        settings.database = resolveLocation("LOCAL", r.folder);
        settings.user = "sysdba";
    }
    r.database = settings.database;
    r.embedded = !namesServer(r.database);
    const fs::path database = platform::pathFromUtf8(r.database);
    // As with ZEV.INI, a failed look counts as present, so nothing is created over a file that may
    // be there. For a server the name is no path of this machine, and the disk is not asked.
    const bool haveDatabase = r.embedded && (fs::exists(database, ec) || ec);
    if (demo && (haveDatabase || !r.embedded))
        throw FirstRunError(
            msg::fill(r.embedded ? msg::kInitDatabaseExists : msg::kInitDemoNeedsLocal,
                      {r.database, r.settingsFile}));
    if (haveSettings && r.embedded && !haveDatabase && !foldersOwnDatabase(settings.written)) {
        std::string why =
            msg::fill(msg::kInitNotFoldersOwn, {r.database, r.settingsFile, settings.written});
        if (specialValueMiscased(settings.written))
            why += " " + msg::fill(msg::kSpecialValueCase, {settings.written});
        throw FirstRunError(why);
    }
    // Refused before anything is made: without a lock folder of its own the engine cannot start.
    if (r.embedded && !haveDatabase && !engineHostUsed() && !lockFolderProblem().empty())
        throw FirstRunError(msg::fill(msg::kInitDatabaseFailed, {r.database, lockFolderProblem()}));

    // The account's own: the folder holds the business data, and the local database asks no
    // password. One that exists is only judged: its modes are the owner's to choose.
    if (folderStatus.type() == fs::file_type::not_found) {
        // create_directories returns false both when the parents exist and when it fails; ec tells
        // the two apart. The last folder is left to makePrivateFolder.
        if (!bare.parent_path().empty() && !fs::create_directories(bare.parent_path(), ec) && ec)
            throw FirstRunError(
                msg::fill(msg::kInitCannotMakeFolder, {r.folder, platform::errorText(ec.value())}));
        if (!platform::makePrivateFolder(bare))
            throw FirstRunError(msg::fill(msg::kInitCannotMakeFolder,
                                          {r.folder, platform::errorText(errno ? errno : EIO)}));
        r.createdFolder = true;
        report.push_back(msg::fill(msg::kInitFolderCreated, {r.folder}));
    } else if (const std::string mode = platform::openToOthers(folder); !mode.empty()) {
        r.warnings.push_back(
            msg::fill(msg::kInitFolderOpen, {r.folder, mode, platform::closeCommand(true)}));
    }

    // The database first, and ZEV.INI only once it is there: a ZEV.INI that names a database the
    // engine could not make would have every later start open what is not there.
    std::string databaseLine;
    if (!r.embedded) {
        databaseLine = msg::fill(msg::kInitServer, {r.database});
    } else if (haveDatabase) {
        databaseLine = msg::fill(msg::kInitDatabaseKept, {r.database});
        if (const std::string mode = platform::openToOthers(database); !mode.empty())
            r.warnings.push_back(msg::fill(msg::kInitDatabaseOpen,
                                           {r.database, mode, platform::closeCommand(false)}));
    } else {
        db::AttachOptions options =
            attachOptions(connectionParams(settings.database, settings.user, settings.password));
        std::vector<std::string> tables;
        // The inner try removes the file begun, with the connection still in scope; the outer one
        // then turns the error into a FirstRunError.
        try {
            db::Connection conn =
                engineHostUsed() ? openThroughHost(options, true) : db::Connection::create(options);
            try {
                // Before any row goes in; the engine makes its files as the umask allows.
                if (!platform::keepToOwner(database))
                    throw FirstRunError(
                        msg::fill(msg::kInitDatabaseFailed,
                                  {r.database, platform::errorText(errno ? errno : EIO)}));
                if (demo) runScript(conn, demoScript());
                tables = conn.tableNames();
                conn.detach();
            } catch (...) {  // the file begun is not left behind, whatever stopped it
                // Replaced before the removal, so the file is not deleted while `conn` still
                // stands for an attachment to it.
                conn = db::Connection();
                platform::remove(database);
                throw;
            }
        } catch (const EngineHostError& e) {
            // ec takes a failed removal, so the host's error is the one the user sees.
            if (r.createdFolder) fs::remove(folder, ec);
            throw FirstRunError(e.what(), e.detail());
        } catch (const db::Error& e) {
            // A folder made for it alone goes too (it is empty, or it stays).
            if (r.createdFolder) fs::remove(folder, ec);
            if (e.noServer() && !db::embeddedEngineAvailable())
                throw FirstRunError(msg::fill(msg::kNoEngineNoServer, {r.database}));
            // The engine's own words are the detail; the message is ours.
            const db::Refusal why = db::explain(e);
            throw FirstRunError(
                msg::fill(
                    msg::kInitDatabaseFailed,
                    {r.database, why.known ? why.reason : std::string(msg::kInitCreateFailed)}),
                why.detail);
        }
        r.createdDatabase = true;
        r.demo = demo;
        databaseLine = demo ? msg::fill(msg::kInitDemoCreated, {r.database, listed(tables)})
                            : msg::fill(msg::kInitDatabaseCreated, {r.database});
    }

    const std::string chosen = region.empty() ? regionForNewInstallation() : region;
    // Under cron, for example, environmentRegion() gives "C" while regionForNewInstallation()
    // gives "pt_BR"; the report then adds a line, since the region recorded did not come from the
    // environment.
    const bool noLocale = region.empty() && environmentRegion() == "C";
    if (!haveSettings) {
        try {
            writeNewFile(ini, msg::settingsTemplate(platform::systemWords()) +
                                  msg::fill(msg::kSettingsRegionTemplate, {chosen}));
        } catch (const FirstRunError&) {
            // A new database left without its ZEV.INI would make a second try with `demo` stop at
            // a database that exists. One that was there before this run has createdDatabase false
            // and stays.
            if (r.createdDatabase) platform::remove(database);
            throw;
        }
        r.createdSettings = true;
        r.region = chosen;
        report.push_back(msg::fill(msg::kInitSettingsCreated, {r.settingsFile}));
        report.push_back(msg::fill(msg::kInitRegion, {chosen}));
        if (noLocale) report.push_back(std::string(msg::kInitRegionNoLocale));
    } else {
        report.push_back(msg::fill(msg::kInitSettingsKept, {r.settingsFile}));
        // The region in force is the file's, even when the caller passed another. The `region`
        // argument then matters just for the hint, which is given when the file records none.
        r.region = settings.region;
        // Never rewritten: what to add is said.
        if (!settings.region.empty())
            report.push_back(msg::fill(msg::kInitRegion, {settings.region}));
        else
            report.push_back(msg::fill(msg::kInitRegionByHand, {chosen}));
    }
    // Held back until now so that the report names the folder and the settings first, though the
    // database was dealt with before ZEV.INI.
    report.push_back(databaseLine);
    for (const std::string& line : report) r.report += line + '\n';
    return r;
}

}  // namespace app
