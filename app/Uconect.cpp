#include "app/Uconect.h"

#include "app/HostFormats.h"
#include "app/Settings.h"
#include "db/Error.h"
#include "db/Refusal.h"
#include "text/messages.h"

namespace app {

ConnectionParams connectionParams(const std::string& database, const std::string& user,
                                  const std::string& password) {
    ConnectionParams p;
    p.set("Database", database);
    p.set("User_Name", user);
    p.set("Password", password);
    p.set("SQLDialect", "3");
    return p;
}

std::unique_ptr<Tconect> openSession() { return std::make_unique<Tconect>(); }

Tconect::Tconect() : session_{SQLConnection1, zevFolder(), hostFormats()} { DataModuleCreate(); }

bool Tconect::DataModuleCreate() {
    failure_.clear();
    embedded_ = false;
    try {
        if (SQLConnection1.isOpen()) SQLConnection1.detach();
        const ConnectionSettings settings = readConnectionSettings(settingsPath(), zevFolder());
        embedded_ = !namesServer(settings.database);
        params_ = connectionParams(settings.database, settings.user, settings.password);
        if (settings.compression) params_.set("WireCompression", "True");
        session_.lockWaitSeconds = settings.lockWaitSeconds;
        SQLConnection1 = db::Connection::open(attachOptions(params_));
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

std::string_view Tconect::failureTitle() const { return embedded_ ? msg::kCannotOpenDatabase : msg::kCannotConnect; }

}  // namespace app
