#include "app/Uconect.h"

#include "app/Settings.h"
#include "db/Error.h"
#include "db/messages.h"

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

Tconect::Tconect() { DataModuleCreate(); }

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
        std::string database = resolveLocation(ini.value("conexao", "Database"), zevFolder());
        params_ = connectionParams(database, user, password);
        // Compressao=1: the traffic with a server compressed, which pays on slow links.
        if (const std::string z = ini.value("conexao", "Compressao"); z == "1")
            params_.set("WireCompression", "True");
        else if (!z.empty() && z != "0")
            throw SettingsError(msg::fill(msg::kSettingsBadCompression, {path.string(), z}));
        SQLConnection1 = db::Connection::open(params_);
        return true;
    } catch (const std::exception& e) {
        // The server's texts never carry the password; the settings errors are ours.
        failure_ = e.what();
        return false;
    }
}

}  // namespace app
