#include "app/Uconect.h"

#include "app/HostFormats.h"
#include "app/Settings.h"
#include "db/Error.h"
#include "db/Refusal.h"
#include "text/messages.h"

#include <cstdlib>

namespace app {

Tconect* conect = nullptr;

db::ConnectionParams connectionParams(const std::string& database, const std::string& user,
                                      const std::string& password) {
    db::ConnectionParams p;
    p.set("DriverName", "Interbase");
    p.set("BlobSize", "-1");
    p.set("CommitRetain", "False");
    p.set("Database", database);
    p.set("ErrorResourceFile", "");
    p.set("LocaleCode", "0000");
    p.set("User_Name", user);
    p.set("Password", password);
    p.set("RoleName", "RoleName");
    p.set("ServerCharSet", "");
    p.set("SQLDialect", "3");
    p.set("Interbase TransIsolation", "ReadCommited");
    p.set("WaitOnLocks", "True");
    return p;
}

Tconect::Tconect() : session_{SQLConnection1, zevFolder(), hostFormats()} { DataModuleCreate(); }

bool Tconect::DataModuleCreate() {
    failure_.clear();
    try {
        if (SQLConnection1.isOpen()) SQLConnection1.detach();
        const auto path = settingsPath();
        IniFile ini = IniFile::load(path);
        std::string password = ini.value("conexao", "Password");
        if (!password.empty() && readableByOthers(path))
            throw SettingsError(msg::fill(msg::kSettingsOpenPassword, {path.string()}));
        if (password.empty())
            if (const char* env = std::getenv("ISC_PASSWORD")) password = env;
        std::string user = ini.value("conexao", "User_Name");
        if (user.empty()) user = "sysdba";
        // Without a location there is no database to open; never one of the current folder.
        if (!ini.has("conexao", "Database"))
            throw SettingsError(msg::fill(msg::kSettingsNoDatabase, {path.string()}));
        const std::string location = ini.value("conexao", "Database");
        if (location.empty()) throw SettingsError(msg::fill(msg::kSettingsEmptyDatabase, {path.string()}));
        std::string database = resolveLocation(location, zevFolder());
        params_ = connectionParams(database, user, password);
        // Compressao=1: the traffic with a server compressed, which pays on slow links.
        if (const std::string z = ini.value("conexao", "Compressao"); z == "1")
            params_.set("WireCompression", "True");
        else if (!z.empty() && z != "0")
            throw SettingsError(msg::fill(msg::kSettingsBadCompression, {path.string(), z}));
        SQLConnection1 = db::Connection::open(params_);
        return true;
    } catch (const db::Error& e) {
        // The server's texts never carry the password.
        const db::Refusal r = db::explain(e);
        failure_ = r.known ? r.reason + "\n" + msg::fill(msg::kDetail, {r.detail}) : r.reason;
        return false;
    } catch (const std::exception& e) {
        // The settings errors are ours.
        failure_ = e.what();
        return false;
    }
}

}  // namespace app
