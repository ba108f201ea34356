/*
 * Turns the settings file into one open database connection plus the session over it, and turns
 * whatever stops that into a failure kind, a reason and a detail. DataModuleCreate() does the work
 * in a fixed order: drop the old connection, read settings, choose server, engine host or
 * in-process engine, settle the formats, check the file and its locks, then attach.
 * attachWatched() runs that attach, on a second thread when somebody wants to hear of a long wait.
 * Failures go through fail(), whose kind later decides the heading and whether a first run would
 * help.
 */
#include "app/Uconect.h"

#include "app/Engine.h"
#include "app/EngineHost.h"
#include "app/HostFormats.h"
#include "app/Settings.h"
#include "db/Error.h"
#include "db/Refusal.h"
#include "platform/Platform.h"
#include "text/messages.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace app {

namespace {

// The attach on a thread of its own when a watch is given, so a wait can be said while it lasts.
db::Connection attachWatched(const std::function<db::Connection()>& open, const AttachWatch& watch,
                             const AttachWaiting& what) {
    // Nobody to tell: the attach runs on the caller's own thread and its exceptions pass straight
    // through.
    if (!watch.waiting) return open();
    // Shared by both threads and kept on this stack frame, so the function must not return before
    // the join below.
    struct Attach {
        std::mutex mutex;
        std::condition_variable done;
        bool ended = false;
        std::optional<db::Connection> connection;
        std::exception_ptr failure;
    } attach;
    std::thread thread([&attach, &open] {
        std::optional<db::Connection> c;
        std::exception_ptr failure;
        // An exception leaving a thread's function would end the process, so it is carried across
        // as an exception_ptr. The mutex is not held during open(); otherwise neither the timed
        // wait nor ended() could get through while the attach lasts.
        try {
            c = open();
        } catch (...) {  // handed over to the caller's thread as it is
            failure = std::current_exception();
        }
        std::lock_guard lock(attach.mutex);
        attach.connection = std::move(c);
        attach.failure = failure;
        attach.ended = true;
        attach.done.notify_all();
    });
    bool ended = false;
    {
        std::unique_lock lock(attach.mutex);
        // The predicate covers an attach that finished before the wait began, whose notification
        // nobody heard. With a patience of 3000 ms, an attach of 200 ms gives true and nothing is
        // said; one of 10 s gives false after 3 s.
        ended = attach.done.wait_for(lock, watch.patience, [&] { return attach.ended; });
    }
    // Called with the mutex released, since ended() locks it itself.
    if (!ended)
        watch.waiting(what, [&attach] {
            std::lock_guard lock(attach.mutex);
            return attach.ended;
        });
    // Waits for the attach even if the callback came back early. After it the thread is gone, so
    // the results are read without the lock.
    thread.join();
    if (attach.failure) std::rethrow_exception(attach.failure);
    return std::move(*attach.connection);
}

}  // namespace

ConnectionParams connectionParams(const std::string& database, const std::string& user,
                                  const std::string& password) {
    // An empty password leaves no Password line, because set() removes a line given an empty
    // value.
    ConnectionParams p;
    p.set("Database", database);
    p.set("User_Name", user);
    p.set("Password", password);
    p.set("SQLDialect", "3");
    return p;
}

std::unique_ptr<Tconect> openSession(const AttachWatch& watch) {
    // Built in place on the heap, so the reference session_ keeps to SQLConnection1 stays valid as
    // the pointer is passed on.
    return std::make_unique<Tconect>(watch);
}

Tconect::Tconect() : Tconect(AttachWatch{}) {}

Tconect::Tconect(const AttachWatch& watch)
    : session_{SQLConnection1, zevFolder(), hostFormats()}, watch_(watch) {
    DataModuleCreate();
}

Tconect::~Tconect() {
    // Members are destroyed in reverse order, which would let instance_ go before the connection.
    // Closing here keeps the hold until the database is detached.
    SQLConnection1 = db::Connection();
}

void Tconect::fail(Failure kind, std::string reason, std::string detail) {
    failureKind_ = kind;
    reason_ = std::move(reason);
    detail_ = std::move(detail);
    // Built from the members, as the parameters have been moved from. Without a detail it is the
    // reason alone, with no second line.
    failure_ = detail_.empty() ? reason_ : reason_ + "\n" + msg::fill(msg::kDetail, {detail_});
}

bool Tconect::DataModuleCreate() {
    failure_.clear();
    reason_.clear();
    detail_.clear();
    failureKind_ = Failure::None;
    database_.clear();
    written_.clear();
    // These stand outside the try because the handlers choose the failure by them: while embedded
    // is still false, a plain std::exception counts as Failure::Settings.
    bool embedded = false;
    bool hosted = false;  // through the account's engine host
    bool noPassword = false;
    bool local = false;  // a file of this machine: the engine opens it, or a server here
    try {
        if (SQLConnection1.isOpen()) SQLConnection1.detach();
        instance_.release();
        const std::filesystem::path ini = settingsPath();
        settingsFile_ = platform::utf8FromPath(ini);
        ConnectionSettings settings;
        try {
            settings = readConnectionSettings(ini, zevFolder());
        } catch (const SettingsError& e) {
            std::error_code ec;
            // A file whose existence cannot be determined (ec set) counts as present but unusable,
            // so firstRunMends() stays false for it.
            fail(std::filesystem::exists(ini, ec) || ec ? Failure::Settings
                                                        : Failure::SettingsMissing,
                 e.what());
            return false;
        }
        database_ = settings.database;
        written_ = settings.written;
        // Empty here means that ISC_PASSWORD gave nothing either.
        noPassword = settings.password.empty();
        // "x:srv:/dados/" resolves to "srv:/dados/Zev.gdb", whose colon at index 3 names a server;
        // in "C:\dados\Zev.gdb" it is at index 1, a drive, so the file is local.
        local = !namesServer(settings.database);
        // The host before the engine in-process: a process that uses the host never starts it.
        hosted = local && engineHostUsed();
        embedded = local && (hosted || db::embeddedEngineAvailable());
        params_ = connectionParams(settings.database, settings.user, settings.password);
        if (settings.compression) params_.set("WireCompression", "True");
        session_.lockWaitSeconds = settings.lockWaitSeconds;
        // Set afresh, since an earlier call may have left an installation's formats here.
        session_.formats = hostFormats();
        session_.region = settings.region;
        session_.formatsNote.clear();
        if (!settings.region.empty()) {
            // The settings reader checked only the shape of the name: "qq_ZZ" passes there, and
            // whether such a region exists is decided here.
            const std::optional<QLocale> locale = regionLocale(settings.region);
            if (!locale) {
                fail(Failure::Settings,
                     msg::fill(msg::kSettingsBadRegion, {settingsFile_, settings.region}));
                return false;
            }
            const values::RegionalFormats installation = app::hostFormats(*locale);
            // Compared while session_.formats still holds the host's formats, before they are
            // replaced below.
            if (!(installation == session_.formats))
                session_.formatsNote =
                    msg::fill(msg::kFormatsOfInstallation, {settings.region, environmentRegion()});
            session_.formats = installation;
        }
        if (embedded && !hosted) {
            // Never the engine's shared lock folder, which another account may hold.
            if (!lockFolderProblem().empty()) {
                fail(Failure::Database, lockFolderProblem());
                return false;
            }
        }
        if (local) {
            // Said as such, not as the engine's I/O error.
            std::error_code ec;
            // Only a definite "not found" stops here. Another error, such as a folder that may not
            // be searched, gives a different type and is left to the attach to report.
            const auto status = std::filesystem::status(platform::pathFromUtf8(database_), ec);
            if (status.type() == std::filesystem::file_type::not_found) {
                // Where it was looked for, and who said to look there.
                std::string reason = msg::fill(msg::kDatabaseFileAbsent, {database_});
                if (!foldersOwnDatabase())
                    reason +=
                        " " + msg::fill(msg::kDatabaseNamedBySettings, {settingsFile_, written_});
                // "rede" is not the special value, so it loses two characters and becomes
                // "deZev.gdb" in the ZEV folder, a path the user would hardly recognise.
                if (specialValueMiscased(written_))
                    reason += " " + msg::fill(msg::kSpecialValueCase, {written_});
                fail(Failure::DatabaseMissing, std::move(reason));
                return false;
            }
        }
        if (embedded && !hosted) {
            // Another Tarvolo with this file open holds its lock; the engine would only say that
            // some program has it.
            if (!instance_.take(database_)) {
                fail(Failure::OpenInTarvolo, msg::fill(msg::kOpenInTarvolo, {database_}));
                return false;
            }
            // With a lock folder of its own, only the engine's exclusive hold on the file keeps
            // other programs off it; in a mode that shares files it would corrupt the database.
            if (ownLockFolder()) {
                if (const std::string mode = db::sharedServerMode(); !mode.empty()) {
                    fail(Failure::Database,
                         msg::fill(msg::kEngineSharesFiles, {mode, lockFolder()}));
                    return false;
                }
            }
        }
        const db::AttachOptions options = attachOptions(params_);
        // Assigned into the same object session_ refers to, so the session sees the new
        // connection. The lambda may capture options by reference because attachWatched() joins
        // its thread before returning.
        SQLConnection1 = attachWatched(
            [&options, hosted] {
                return hosted ? openThroughHost(options, false) : db::Connection::open(options);
            },
            watch_, AttachWaiting{embedded, database_, hosted});
        return true;
    } catch (const EngineHostError& e) {
        // No release here: the hold is taken only when the engine host is not used.
        fail(Failure::Database, e.what(), e.detail());
        return false;
    } catch (const db::Error& e) {
        // The server's texts never carry the password.
        const db::Refusal r = db::explain(e);
        const Failure kind = !embedded       ? Failure::Server
                             : e.fileInUse() ? Failure::DatabaseInUse
                                             : Failure::Database;
        // The order matters: a local file with neither engine nor server is reported as a database
        // failure, not a server one, and a login refused for want of a password points to the
        // settings file before the general explanation is tried.
        if (local && !embedded && e.noServer())
            fail(Failure::Database, msg::fill(msg::kNoEngineNoServer, {database_}), r.detail);
        else if (e.loginRefused() && noPassword && !hosted)
            fail(kind, msg::fill(msg::kNoPasswordGiven, {settingsFile_}), r.detail);
        else if (r.known)
            fail(kind, r.reason, r.detail);
        else
            fail(kind, msg::fill(embedded ? msg::kEngineFailed : msg::kServerFailed, {database_}),
                 r.detail);
        // The attach failed, so the file's hold is given up for another instance to take.
        instance_.release();
        return false;
    } catch (const std::exception& e) {
        // The settings errors are ours.
        fail(embedded ? Failure::Database : Failure::Settings, e.what());
        instance_.release();
        return false;
    }
}

bool Tconect::foldersOwnDatabase() const {
    // Without a settings file written_ is empty, so that case is asked by kind. The app:: is
    // needed because the member's name hides the free function.
    return failureKind_ == Failure::SettingsMissing || app::foldersOwnDatabase(written_);
}

bool Tconect::firstRunMends() const {
    // A missing database written as "LOCAL" gives true; written as "local" it gives false, as the
    // comparison is exact.
    return failureKind_ == Failure::SettingsMissing ||
           (failureKind_ == Failure::DatabaseMissing && foldersOwnDatabase());
}

std::string_view Tconect::failureTitle() const {
    // There is no default label, so a compiler that warns of unhandled enumerators can point here
    // when Failure grows.
    switch (failureKind_) {
        case Failure::SettingsMissing:
            return msg::kNoSettingsTitle;
        case Failure::Settings:
            return msg::kBadSettingsTitle;
        case Failure::DatabaseMissing:
            return msg::kNoDatabaseTitle;
        case Failure::DatabaseInUse:
            return msg::kDatabaseInUseTitle;
        case Failure::OpenInTarvolo:
            return msg::kOpenInTarvoloTitle;
        case Failure::Database:
            return msg::kCannotOpenDatabase;
        case Failure::None:
        case Failure::Server:
            break;
    }
    return msg::kCannotConnect;
}

}  // namespace app
