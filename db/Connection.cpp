#include "db/Connection.h"

#include "db/Api.h"
#include "db/Error.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

using namespace Firebird;

namespace db {

namespace {

constexpr unsigned kDialect = 3;

std::string trimmedRight(const char* p, std::size_t n) {
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
    return std::string(p, n);
}

FieldType classify(unsigned fbType, int subType) {
    switch (fbType) {
        case SQL_TEXT:
            return FieldType::Char;
        case SQL_VARYING:
            return FieldType::VarChar;
        case SQL_SHORT:
            return FieldType::SmallInt;
        case SQL_LONG:
            return FieldType::Integer;
        case SQL_INT64:
            return FieldType::BigInt;
        case SQL_FLOAT:
            return FieldType::Float;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return FieldType::Double;
        case SQL_TYPE_DATE:
            return FieldType::Date;
        case SQL_TYPE_TIME:
            return FieldType::Time;
        case SQL_TIMESTAMP:
            return FieldType::Timestamp;
        case SQL_BOOLEAN:
            return FieldType::Boolean;
        case SQL_BLOB:
            return subType == 1 ? FieldType::TextBlob : FieldType::BinaryBlob;
        default:
            return FieldType::Unsupported;
    }
}

std::vector<Field> describe(IMessageMetadata* meta) {
    api::Status st;
    std::vector<Field> out;
    unsigned n = meta->getCount(&st);
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        Field f;
        const char* alias = meta->getAlias(&st, i);
        f.name = alias && *alias ? alias : meta->getField(&st, i);
        f.fbType = meta->getType(&st, i) & ~1u;
        f.subType = meta->getSubType(&st, i);
        f.type = classify(f.fbType, f.subType);
        f.scale = meta->getScale(&st, i);
        f.length = meta->getLength(&st, i);
        f.charSet = meta->getCharSet(&st, i);
        f.nullable = meta->isNullable(&st, i);
        f.offset = meta->getOffset(&st, i);
        f.nullOffset = meta->getNullOffset(&st, i);
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<unsigned char> bufferFor(IMessageMetadata* meta) {
    api::Status st;
    return std::vector<unsigned char>(meta->getMessageLength(&st));
}

}  // namespace

namespace {
void (*signalHandler)() = nullptr;
// Set once the client, on a signal, began to shut the engine down: it closes every attachment
// itself, and one still touched by ours meanwhile has spun in the engine for good.
std::atomic<bool> shutBySignal{false};

int shutdownCallback(const int reason, const int, void*) {
    if (reason == fb_shutrsn_signal) shutBySignal = true;
    if (reason == fb_shutrsn_signal && signalHandler) signalHandler();
    return 0;
}
}  // namespace

void onSignalShutdown(void (*handler)()) {
    signalHandler = handler;
    ISC_STATUS_ARRAY status{};
    fb_shutdown_callback(status, shutdownCallback, fb_shut_preproviders, nullptr);
}

void shutdownEngine() noexcept {
    fb_shutdown(0, fb_shutrsn_app_stopped);
}

std::string sharedServerMode() {
    api::Ref<IFirebirdConf> conf(api::master()->getConfigManager()->getFirebirdConf());
    const char* value = conf->asString(conf->getKey("ServerMode"));
    std::string mode = value ? value : "";
    std::string lower;
    for (char c : mode) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Empty is the default, Super; ThreadedDedicated is its other name.
    if (lower.empty() || lower == "super" || lower == "threadeddedicated") return {};
    return mode;
}

bool embeddedEngineAvailable() {
    static const bool available = [] {
        try {
            api::Status st;
            IPluginManager* plugins = api::master()->getPluginManager();
            api::Ref<IPluginSet> set(
                plugins->getPlugins(&st, IPluginManager::TYPE_PROVIDER, "Engine12", nullptr));
            IPluginBase* engine = set ? set->getPlugin(&st) : nullptr;
            if (!engine) return false;
            plugins->releasePlugin(engine);
            return true;
        } catch (...) {  // the plugin is there but does not load: as good as missing
            return false;
        }
    }();
    return available;
}

std::string engineRoot() {
    const char* root = api::master()->getConfigManager()->getRootDirectory();
    return root ? root : "";
}

std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// ---- Server versions

ServerVersion serverVersion(std::string_view text) {
    // "LI-V4.0.5.3140 Firebird 4.0": the platform, 'V' (or 'T' for a test build), the numbers.
    ServerVersion v;
    v.text = std::string(text);
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos || dash + 2 >= text.size()) return v;
    std::size_t i = dash + 2;
    int part[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - from < 4)
            part[k] = part[k] * 10 + (text[i++] - '0');
        if (i == from) return v;
        if (k == 0 && (i >= text.size() || text[i++] != '.')) return v;
    }
    v.major = part[0];
    v.minor = part[1];
    return v;
}

namespace {

// Firebird 4's types that the client of Firebird 3 does not know, as the server hands them over
// and takes them: text, which the engine writes and reads exactly.
constexpr const char* kTextBinds[] = {"set bind of int128 to varchar",
                                      "set bind of decfloat to varchar",
                                      "set bind of time zone to varchar"};
// The same types as the nearest older ones, only to learn which fields are of them.
constexpr const char* kLegacyBinds[] = {"set bind of int128 to legacy",
                                        "set bind of decfloat to legacy",
                                        "set bind of time zone to legacy"};
// The lengths of those texts in a VARCHAR without character set: INT128 and the numbers of 19
// to 38 digits, DECFLOAT(16), DECFLOAT(34), TIME and TIMESTAMP WITH TIME ZONE.
constexpr unsigned kCarriedLengths[] = {47, 23, 42, 46, 58};
constexpr int kNewestKnownMajor = 5;  // Firebird 5 brought no type of its own

// The engine's version, the first of the texts the attachment's layers give.
std::string versionText(IAttachment* att) {
    api::Status st;
    const unsigned char items[] = {isc_info_firebird_version, isc_info_end};
    unsigned char buffer[512] = {};
    att->getInfo(&st, sizeof items, items, sizeof buffer, buffer);
    if (buffer[0] != isc_info_firebird_version) return {};
    const unsigned length = buffer[1] | (buffer[2] << 8);
    // A count of texts, then each as its length and bytes.
    if (length < 2 || buffer[3] == 0 || 5u + buffer[4] > sizeof buffer) return {};
    return std::string(reinterpret_cast<const char*>(buffer + 5), buffer[4]);
}

void runAll(IAttachment* att, ITransaction* tra, const char* const (&statements)[3]) {
    api::Status st;
    for (const char* sql : statements)
        att->execute(&st, tra, 0, sql, kDialect, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// ---- Connection

struct Connection::Impl {
    api::Ref<IProvider> provider;
    api::Ref<IAttachment> att;
    bool remote = false;
    // A server of Firebird 4 or later: its new types are bound to text (kTextBinds).
    bool carriesText = false;

    // Detached before it is released: the embedded engine's implicit detach on release has
    // crashed when another attachment of the process had just waited on a lock.
    ~Impl() {
        if (!att) return;
        if (shutBySignal) {
            att.releaseOwnership();  // the engine's shutdown frees it
            return;
        }
        try {
            api::Status st;
            att->detach(&st);
            att.releaseOwnership();
        } catch (...) {  // a destructor must not throw; the release that follows still frees it
        }
    }
};

Connection::Connection() = default;
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Connection Connection::open(const AttachOptions& options) {
    return attach(options, false);
}
Connection Connection::create(const AttachOptions& options) {
    return attach(options, true);
}

Connection Connection::attach(const AttachOptions& options, bool create) {
    const std::string& database = options.database;
    if (database.empty()) throw Error("no database location");
    // A colon after the first character (past a drive letter) names a server.
    const std::size_t colon = database.find(':');
    const bool remote =
        database.find("://") != std::string::npos || (colon != std::string::npos && colon > 1);
    if (remote || embeddedEngineAvailable()) return attachAt(options, create, database, !remote);
    // Without the engine, a server of this machine opens the file: over TCP to the machine
    // itself, then (Windows) over XNET. What a server answered is said before "none listens".
    try {
        return attachAt(options, create, "localhost:" + database, false);
    } catch (const Error& tcp) {
        if (!tcp.noServer()) throw;
        try {
            return attachAt(options, create, database, false);
        } catch (const Error& other) {
            if (!other.noServer()) throw;
            throw tcp;
        }
    }
}

Connection Connection::attachAt(const AttachOptions& options, bool create,
                                const std::string& location, bool embedded) {
    api::Status st;
    api::Owned<IXpbBuilder> dpb(api::util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
    if (!options.user.empty()) dpb->insertString(&st, isc_dpb_user_name, options.user.c_str());
    if (!options.password.empty())
        dpb->insertString(&st, isc_dpb_password, options.password.c_str());
    dpb->insertInt(&st, isc_dpb_sql_dialect, kDialect);
    // The location is UTF-8, as every name above the platform seam; without the tag the Windows
    // client would take it for the ANSI code page.
    dpb->insertTag(&st, isc_dpb_utf8_filename);
    // Every line in one config entry.
    std::string config;
    // Compression is asked for by the client; the server follows. The embedded engine ignores it.
    if (options.wireCompression) config += "WireCompression=true\n";
    if (create) dpb->insertInt(&st, isc_dpb_page_size, 8192);

    // In-process the engine is ours alone. Its default has readers collect garbage while a
    // thread of its own does the same, and the two contend for every page: collecting the
    // rows a load replaced took five times as long as a reader doing it alone.
    // The embedded engine alone: the client would try the local server with the same path next
    // (the Loopback provider), and a file the engine was refused would then wait on a login.
    // Its default cache of 2,048 pages no longer holds the indexes of a table of some hundred
    // thousand rows: every row then waits on index pages written out and read back, and a load
    // of 600,000 rows into a table of six indexes took 9 times as long as with 8,192 pages (64
    // MiB of 8 KiB pages), its next read 15. A cache the database's header sets still wins.
    if (embedded)
        config += "GCPolicy = cooperative\nProviders = Engine12\nDefaultDbCachePages = 8192\n";
    config += options.config;
    if (!config.empty()) dpb->insertString(&st, isc_dpb_config, config.c_str());

    api::Ref<IProvider> provider(api::master()->getDispatcher());
    auto open = [&]() {
        return create ? provider->createDatabase(&st, location.c_str(), dpb->getBufferLength(&st),
                                                 dpb->getBuffer(&st))
                      : provider->attachDatabase(&st, location.c_str(), dpb->getBufferLength(&st),
                                                 dpb->getBuffer(&st));
    };
    IAttachment* att = nullptr;
    try {
        att = open();
    } catch (const Error& e) {
        // The client logs in with Srp first. A server that takes only Srp256 (Firebird 4's
        // default) makes it change methods in the middle, and there the link is now and then
        // dropped (about one attach in a hundred under load, with Firebird 3's server and
        // Srp256 first alike); once more, starting with Srp256, the change is not needed.
        if (embedded || !e.find(isc_net_read_err)) throw;
        if (dpb->findFirst(&st, isc_dpb_config)) dpb->removeCurrent(&st);
        config += "AuthClient = Srp256, Srp, Legacy_Auth\n";
        dpb->insertString(&st, isc_dpb_config, config.c_str());
        att = open();
    }
    Connection c;
    c.impl_ = std::make_unique<Impl>();
    c.impl_->provider = std::move(provider);
    c.impl_->att = api::Ref<IAttachment>(att);
    c.impl_->remote = !embedded;
    if (!embedded) {
        // What this layer was made for: Firebird 3, and 4 and 5 with their new types as text.
        const ServerVersion v = serverVersion(versionText(att));
        if (v.major < 3 || v.major > kNewestKnownMajor) {
            const bool old = v.major > 0 && v.major < 3;
            throw Error(v.text, {StatusCode{old ? kServerTooOld : kServerVersionUnknown,
                                            {location, v.text.empty() ? "?" : v.text}}});
        }
        if (v.major >= 4) {
            Transaction tra = c.startRead();
            runAll(att, tra.handle(), kTextBinds);
            tra.commit();
            c.impl_->carriesText = true;
        }
    }
    return c;
}

bool Connection::isOpen() const {
    return impl_ && impl_->att;
}

bool Connection::isRemote() const {
    return impl_ && impl_->remote;
}

bool Connection::carriesText() const {
    return impl_ && impl_->carriesText;
}

void Connection::detach() {
    if (!isOpen()) return;
    api::Status st;
    impl_->att->detach(&st);
    impl_->att.releaseOwnership();
}

namespace {

void setCancel(IAttachment* att, int option) noexcept {
    // The remote client takes one cancel request at a time and refuses one that meets another
    // (a raise from the window while the job's thread shields its rollback): that one is sent
    // again once the other went.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        try {
            api::Status st;
            att->cancelOperation(&st, option);
            return;
        } catch (const Error& e) {
            if (!e.find(isc_async_active)) return;
            std::this_thread::yield();
        } catch (...) {
            return;  // nothing running, or the attachment is gone: nothing to stop or clear
        }
    }
}

// While alive, a cancel raised on the attachment is ignored; on leaving, one left raised is
// dropped too (fb_cancel_enable clears both).
class CancelShield {
  public:
    explicit CancelShield(Connection* c) : att_(c && c->isOpen() ? c->handle() : nullptr) {
        if (att_) setCancel(att_, fb_cancel_disable);
    }
    ~CancelShield() {
        if (att_) setCancel(att_, fb_cancel_enable);
    }
    CancelShield(const CancelShield&) = delete;
    CancelShield& operator=(const CancelShield&) = delete;

  private:
    IAttachment* att_;
};

}  // namespace

void Connection::cancelOperation() noexcept {
    if (isOpen()) setCancel(impl_->att.get(), fb_cancel_raise);
}

void Connection::clearCancel() noexcept {
    if (!isOpen()) return;
    setCancel(impl_->att.get(), fb_cancel_disable);
    setCancel(impl_->att.get(), fb_cancel_enable);
}

IAttachment* Connection::handle() const {
    if (!isOpen()) throw Error("the connection is not open");
    return impl_->att.get();
}

std::vector<std::string> Connection::tableNames() {
    Transaction tra = startRead();
    Cursor cur(tra,
               "select rdb$relation_name from rdb$relations"
               " where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null"
               " order by rdb$relation_name");
    std::vector<std::string> names;
    const Field& f = cur.fields().at(0);
    while (cur.fetch()) {
        const unsigned char* p = cur.row() + f.offset;
        if (f.type == FieldType::VarChar) {
            std::uint16_t len;
            std::memcpy(&len, p, sizeof len);
            names.push_back(trimmedRight(reinterpret_cast<const char*>(p + 2), len));
        } else {
            names.push_back(trimmedRight(reinterpret_cast<const char*>(p), f.length));
        }
    }
    cur.close();
    tra.commit();
    return names;
}

Transaction Connection::start(std::initializer_list<unsigned char> tags) {
    api::Status st;
    api::Owned<IXpbBuilder> tpb(api::util()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0));
    for (unsigned char tag : tags) tpb->insertTag(&st, tag);
    return Transaction(
        *this, handle()->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st)));
}

Transaction Connection::startWrite(const WriteOptions& options) {
    api::Status st;
    api::Owned<IXpbBuilder> tpb(api::util()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0));
    for (unsigned char tag : {isc_tpb_read_committed, isc_tpb_no_rec_version, isc_tpb_write})
        tpb->insertTag(&st, static_cast<unsigned char>(tag));
    if (options.lockTimeoutSeconds == 0) {
        tpb->insertTag(&st, isc_tpb_nowait);
    } else {
        tpb->insertTag(&st, isc_tpb_wait);
        tpb->insertInt(&st, isc_tpb_lock_timeout, static_cast<int>(options.lockTimeoutSeconds));
    }
    for (const Reservation& r : options.reserve) {
        const bool read = r.mode == Reservation::Mode::ProtectedRead;
        tpb->insertString(&st, read ? isc_tpb_lock_read : isc_tpb_lock_write, r.table.c_str());
        tpb->insertTag(
            &st, r.mode == Reservation::Mode::SharedWrite ? isc_tpb_shared : isc_tpb_protected);
    }
    return Transaction(
        *this, handle()->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st)));
}

Transaction Connection::startRead() {
    return start({isc_tpb_concurrency, isc_tpb_wait, isc_tpb_read});
}

Transaction Connection::startWrite() {
    return start({isc_tpb_read_committed, isc_tpb_no_rec_version, isc_tpb_wait, isc_tpb_write});
}

// ---- Transaction

Transaction::Transaction() = default;
Transaction::Transaction(Connection& c, ITransaction* t) : connection_(&c), tra_(t) {}
Transaction::Transaction(Transaction&& o) noexcept = default;

Transaction& Transaction::operator=(Transaction&& o) noexcept {
    if (this == &o) return *this;
    // The transaction held until now ends as a destroyed one does: rolled back.
    Transaction old(std::move(*this));
    connection_ = o.connection_;
    tra_ = std::move(o.tra_);
    return *this;
}

Transaction::~Transaction() {
    if (!tra_) return;
    const CancelShield shield(connection_);
    try {
        api::Status st;
        tra_->rollback(&st);
        tra_.releaseOwnership();
    } catch (...) {
        // A rollback that fails (lost connection) has nothing left to undo here: the
        // server rolls the transaction back when the attachment dies; the holder releases it.
    }
}

void Transaction::commit() {
    api::Status st;
    handle()->commit(&st);
    tra_.releaseOwnership();
}

void Transaction::rollback() {
    const CancelShield shield(connection_);
    api::Status st;
    handle()->rollback(&st);
    tra_.releaseOwnership();
}

bool Transaction::isActive() const {
    return static_cast<bool>(tra_);
}

ITransaction* Transaction::handle() const {
    if (!tra_) throw Error("the transaction has ended");
    return tra_.get();
}

Connection& Transaction::connection() const {
    return *connection_;
}

void Transaction::execute(std::string_view sql) {
    api::Status st;
    std::string text(sql);
    connection_->handle()->execute(&st, handle(), 0, text.c_str(), kDialect, nullptr, nullptr,
                                   nullptr, nullptr);
}

namespace {

api::Ref<IStatement> prepare(Transaction& tra, std::string_view sql) {
    api::Status st;
    const std::string text(sql);
    return api::Ref<IStatement>(tra.connection().handle()->prepare(
        &st, tra.handle(), 0, text.c_str(), kDialect, IStatement::PREPARE_PREFETCH_METADATA));
}

// The statement's parameters, CHAR ones described as VARCHAR so any shorter text binds.
api::Ref<IMessageMetadata> inputOf(IStatement* stmt) {
    api::Status st;
    api::Ref<IMessageMetadata> described(stmt->getInputMetadata(&st));
    api::Ref<IMetadataBuilder> builder(described->getBuilder(&st));
    const unsigned n = described->getCount(&st);
    for (unsigned i = 0; i < n; ++i)
        if ((described->getType(&st, i) & ~1u) == SQL_TEXT)
            builder->setType(&st, i, SQL_VARYING + 1);
    return api::Ref<IMessageMetadata>(builder->getMetadata(&st));
}

// The fields of Firebird 4's types among `fields` (of the statement's parameters, `input`, or of
// its rows), which the server hands over as text: the statement described once more with them
// bound to the older types tells which they are, and their scale.
void identifyCarried(Transaction& tra, std::string_view sql, bool input,
                     std::vector<Field>& fields) {
    if (!tra.connection().carriesText()) return;
    auto candidate = [](const Field& f) {
        return f.type == FieldType::VarChar && f.charSet == 0 &&
               std::find(std::begin(kCarriedLengths), std::end(kCarriedLengths), f.length) !=
                   std::end(kCarriedLengths);
    };
    if (std::none_of(fields.begin(), fields.end(), candidate)) return;
    IAttachment* att = tra.connection().handle();
    api::Status st;
    api::Ref<IMessageMetadata> legacy;
    runAll(att, tra.handle(), kLegacyBinds);
    try {
        api::Ref<IStatement> again = prepare(tra, sql);
        legacy.reset(input ? again->getInputMetadata(&st) : again->getOutputMetadata(&st));
    } catch (...) {
        runAll(att, tra.handle(), kTextBinds);
        throw;
    }
    runAll(att, tra.handle(), kTextBinds);
    if (legacy->getCount(&st) != fields.size()) return;
    for (unsigned i = 0; i < fields.size(); ++i) {
        Field& f = fields[i];
        if (!candidate(f)) continue;
        switch (legacy->getType(&st, i) & ~1u) {
            case SQL_INT64:
                f.type = FieldType::Int128;
                f.scale = legacy->getScale(&st, i);
                break;
            case SQL_DOUBLE:
                f.type = FieldType::DecFloat;
                f.digits = f.length <= 23 ? 16 : 34;
                break;
            case SQL_TYPE_TIME:
                f.type = FieldType::TimeTz;
                break;
            case SQL_TIMESTAMP:
                f.type = FieldType::TimestampTz;
                break;
            default:
                break;
        }
    }
}

}  // namespace

std::vector<Field> describeQuery(Transaction& tra, std::string_view sql) {
    api::Status st;
    api::Ref<IStatement> stmt = prepare(tra, sql);
    api::Ref<IMessageMetadata> meta(stmt->getOutputMetadata(&st));
    std::vector<Field> fields = describe(meta.get());
    identifyCarried(tra, sql, false, fields);
    return fields;
}

// ---- Statement

Statement::Statement(Transaction& tra, std::string_view sql)
    : tra_(&tra), stmt_(prepare(tra, sql)), inMeta_(inputOf(stmt_.get())), sql_(sql) {
    params_ = describe(inMeta_.get());
    identifyCarried(tra, sql, true, params_);
    buffer_ = bufferFor(inMeta_.get());
    for (const Field& f : params_) setNull(f, buffer_.data(), true);
}

Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;
Statement::~Statement() = default;

void Statement::storeBlob(const Field& f, std::string_view bytes) {
    api::Status st;
    ISC_QUAD id{};
    api::Ref<IBlob> blob(
        tra_->connection().handle()->createBlob(&st, tra_->handle(), &id, 0, nullptr));
    constexpr std::size_t kSegment = 32768;
    for (std::size_t pos = 0; pos < bytes.size(); pos += kSegment) {
        std::size_t n = std::min(kSegment, bytes.size() - pos);
        blob->putSegment(&st, static_cast<unsigned>(n), bytes.data() + pos);
    }
    blob->close(&st);
    blob.releaseOwnership();
    std::memcpy(buffer_.data() + f.offset, &id, sizeof id);
    setNull(f, buffer_.data(), false);
}

void Statement::sendBlobAsText(std::size_t index, unsigned length) {
    api::Status st;
    api::Ref<IMetadataBuilder> builder(inMeta_->getBuilder(&st));
    const bool binary = params_.at(index).type == FieldType::BinaryBlob;
    builder->setType(&st, static_cast<unsigned>(index), SQL_VARYING + 1);
    builder->setLength(&st, static_cast<unsigned>(index), length);
    constexpr unsigned kOctets = 1;  // Firebird's id of CHARACTER SET OCTETS
    if (binary) builder->setCharSet(&st, static_cast<unsigned>(index), kOctets);
    inMeta_.reset(builder->getMetadata(&st));
    params_ = describe(inMeta_.get());
    identifyCarried(*tra_, sql_, true, params_);
    buffer_ = bufferFor(inMeta_.get());
    for (const Field& f : params_) setNull(f, buffer_.data(), true);
}

void Statement::execute() {
    api::Status st;
    stmt_->execute(&st, tra_->handle(), inMeta_.get(), buffer_.data(), nullptr, nullptr);
}

std::uint64_t Statement::affectedRows() {
    api::Status st;
    return stmt_->getAffectedRecords(&st);
}

// ---- Cursor

Cursor::Cursor(Transaction& tra, std::string_view sql, const std::vector<std::string>& params)
    : tra_(&tra), stmt_(prepare(tra, sql)) {
    api::Status st;
    outMeta_.reset(stmt_->getOutputMetadata(&st));
    fields_ = describe(outMeta_.get());
    identifyCarried(tra, sql, false, fields_);
    buffer_ = bufferFor(outMeta_.get());
    api::Ref<IMessageMetadata> inMeta;
    std::vector<unsigned char> in;
    if (!params.empty()) {
        // Every parameter travels as text; the database converts it to the parameter's type.
        api::Ref<IMetadataBuilder> builder(
            api::master()->getMetadataBuilder(&st, static_cast<unsigned>(params.size())));
        for (unsigned i = 0; i < params.size(); ++i) {
            builder->setType(&st, i, SQL_VARYING + 1);
            builder->setLength(&st, i,
                               static_cast<unsigned>(std::max<std::size_t>(params[i].size(), 1)));
            builder->setCharSet(&st, i, 0);
        }
        inMeta.reset(builder->getMetadata(&st));
        in = bufferFor(inMeta.get());
        for (unsigned i = 0; i < params.size(); ++i) {
            Field f = describe(inMeta.get())[i];
            storeText(f, in.data(), params[i], values::RegionalFormats{});
        }
    }
    rs_.reset(stmt_->openCursor(&st, tra.handle(), inMeta.get(), in.empty() ? nullptr : in.data(),
                                outMeta_.get(), 0));
}

Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;
Cursor::~Cursor() = default;

bool Cursor::fetch() {
    api::Status st;
    return rs_->fetchNext(&st, buffer_.data()) == IStatus::RESULT_OK;
}

std::optional<std::string> Cursor::text(std::size_t index) const {
    const Field& f = fields_.at(index);
    if (isNull(f, buffer_.data())) return std::nullopt;
    std::string out;
    appendText(out, f, buffer_.data(), values::RegionalFormats::neutral());
    return out;
}

void Cursor::readBlob(const Field& f, std::string& out) {
    out.clear();
    api::Status st;
    ISC_QUAD id;
    std::memcpy(&id, buffer_.data() + f.offset, sizeof id);
    api::Ref<IBlob> blob(
        tra_->connection().handle()->openBlob(&st, tra_->handle(), &id, 0, nullptr));
    constexpr unsigned kChunk = 4096;
    for (;;) {
        std::size_t at = out.size();
        out.resize(at + kChunk);
        unsigned got = 0;
        int r = blob->getSegment(&st, kChunk, out.data() + at, &got);
        out.resize(at + got);
        if (r == IStatus::RESULT_NO_DATA) break;
    }
    blob->close(&st);
    blob.releaseOwnership();
}

void Cursor::close() {
    if (!rs_) return;
    api::Status st;
    rs_->close(&st);
    rs_.releaseOwnership();
}

std::vector<std::optional<std::string>> queryRow(Transaction& tra, std::string_view sql,
                                                 const std::vector<std::string>& params) {
    Cursor c(tra, sql, params);
    std::vector<std::optional<std::string>> row;
    if (c.fetch())
        for (std::size_t k = 0; k < c.fields().size(); ++k) row.push_back(c.text(k));
    c.close();
    return row;
}

}  // namespace db
