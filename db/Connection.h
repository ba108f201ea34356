#pragma once
// db/: the Firebird layer, the only folder that speaks to the Firebird client. This header:
// the database connection and the work done on it: transactions, statements, cursors.
// Fields.h turns message buffers into text and back, Catalog.h reads the system tables,
// Refusal.h explains the database's refusals in Portuguese; Api.h and Ref.h hold the client's
// interfaces and stay inside db/.
//
// All are move-only owners; endings that can fail (commit, detach, close) are explicit and
// throw db::Error; destructors only release or roll back and never throw.

#include "db/Fields.h"
#include "db/Ref.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
}  // namespace Firebird

namespace db {

class Transaction;
class Statement;
class Cursor;

// A table a writing transaction reserves as it starts, so that what would conflict with its
// work waits for it to end, or it for them: another transaction's reservation of the table, and
// (for the protected kinds) any other transaction's writes to it.
struct Reservation {
    enum class Mode {
        ProtectedWrite,  // only this transaction writes the table; others read it
        SharedWrite,     // others may write it too, but none may hold it protected
        ProtectedRead,   // nobody writes it while this transaction lives
    };
    std::string table;  // the stored name
    Mode mode = Mode::ProtectedWrite;
};

struct WriteOptions {
    std::vector<Reservation> reserve;
    // How long a wait on a lock (a reservation at the start, a row later) may last before it
    // fails with a lock time-out; 0: fail at once, as no wait does.
    unsigned lockTimeoutSeconds = 0;
};

// The Firebird client catches SIGINT and SIGTERM to shut its engine down; `handler` is then
// called (from the client's own thread) so the program can end too.
void onSignalShutdown(void (*handler)());

// Closes every attachment left and stops the client's and the embedded engine's threads, so
// nothing of theirs runs while the process exits.
void shutdownEngine() noexcept;

// Declared first in main, so shutdownEngine() runs when main ends, whichever way.
class EngineScope {
  public:
    EngineScope() = default;
    ~EngineScope() { shutdownEngine(); }
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;
};

// The engine's ServerMode (firebird.conf) when it lets several processes open one database file
// at once, each learning of the others' locks from the lock folder they share (SuperClassic,
// Classic); empty for Super, the default, where the engine holds a file it opens alone (an
// exclusive lock on the file) and refuses it while another process holds it. Starts the client,
// so whatever must be set before its start (FIREBIRD_LOCK) is set by then.
std::string sharedServerMode();

// A server's version as it names itself ("LI-V4.0.5.3140 Firebird 4.0"); major 0 when the text
// is not of that form.
struct ServerVersion {
    std::string text;
    int major = 0, minor = 0;
};
ServerVersion serverVersion(std::string_view text);

// True when this client has the embedded engine (its Engine12 provider), which opens a database
// file in-process; false where it lacks it (a client-only kit), and a file of this machine is
// then opened by a Firebird server running on it (over TCP to the machine itself, and on Windows
// over XNET). Starts the client.
bool embeddedEngineAvailable();

// The folder of the installed engine the client found (its plugins, intl, firebird.msg): FIREBIRD
// when set, else the one beside the client library. Starts the client.
std::string engineRoot();

// "name" -> "\"name\"", inner quotes doubled: a single identifier whatever it holds.
std::string quoteIdentifier(std::string_view name);

// What an attachment is opened with. Every attachment is SQL dialect 3 and has no connection
// character set, so bytes pass unchanged.
struct AttachOptions {
    std::string database;  // UTF-8: a file the embedded engine opens, or "host:path", "inet://..."
    std::string user;      // empty: none sent (the client's ISC_USER)
    std::string password;  // empty: none sent (the client's ISC_PASSWORD)
    bool wireCompression =
        false;           // the traffic to a server compressed; the embedded engine has none
    std::string config;  // lines for the attachment's config entry ("Key = value\n"), added last
};

class Connection {
  public:
    static Connection open(const AttachOptions& options);
    // Creates the database file (page size 8192, no default character set) and attaches.
    static Connection create(const AttachOptions& options);

    Connection();
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    bool isOpen() const;
    void detach();
    // True when the database is reached through a server ("host:path", "inet://…"),
    // where every round trip counts; false for a file the embedded engine opens.
    bool isRemote() const;
    // True on a server of Firebird 4 or later, which hands over its types the client does not
    // know (INT128, DECFLOAT, the times with a time zone) as text; the fields say what of.
    bool carriesText() const;

    // The cancel as Firebird keeps it, one per attachment. Raised (from any thread), it fails the
    // statement running now, or, when none runs, the next call on the connection; so whoever
    // raises it clears it (on the thread that works on the connection) once no statement of
    // its own can take it any more. A rollback is shielded from it (Transaction). Never throw.
    void cancelOperation() noexcept;
    void clearCancel() noexcept;

    // User tables (not views, no system tables), names without padding, by name.
    std::vector<std::string> tableNames();

    // Reading: one snapshot of the whole database, read-only, so what it reads is one moment
    // and it never blocks or waits for a writer. Writing: read committed, no record version,
    // waiting on locks, so a statement that meets a lock waits for the holder and then
    // completes.
    Transaction startRead();
    Transaction startWrite();
    // A writing transaction as above, with reservations and a bounded wait on locks.
    Transaction startWrite(const WriteOptions& options);

    Firebird::IAttachment* handle() const;

  private:
    static Connection attach(const AttachOptions& options, bool create);
    static Connection attachAt(const AttachOptions& options, bool create,
                               const std::string& location, bool embedded);
    Transaction start(std::initializer_list<unsigned char> tpbTags);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class Transaction {
  public:
    Transaction();
    Transaction(Transaction&&) noexcept;
    Transaction& operator=(Transaction&&) noexcept;
    ~Transaction();  // rolls back unless committed

    void commit();
    // Undoing is never cancelled: a cancel raised meanwhile is ignored, and one raised before
    // and not yet taken is dropped.
    void rollback();
    bool isActive() const;

    // Runs a statement without parameters that returns no rows.
    void execute(std::string_view sql);

    Firebird::ITransaction* handle() const;
    Connection& connection() const;

  private:
    friend class Connection;
    Transaction(Connection& c, Firebird::ITransaction* t);
    Connection* connection_ = nullptr;
    api::Ref<Firebird::ITransaction> tra_;
};

// The fields a query would return, without running it.
std::vector<Field> describeQuery(Transaction& tra, std::string_view sql);

// A prepared statement with typed parameters bound through one reused message buffer.
class Statement {
  public:
    Statement(Transaction& tra, std::string_view sql);
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    ~Statement();

    // Parameters; CHAR parameters are described as VARCHAR so any shorter text binds.
    const std::vector<Field>& params() const { return params_; }
    unsigned char* buffer() { return buffer_.data(); }
    const unsigned char* buffer() const { return buffer_.data(); }
    // Creates a blob holding `bytes` and stores its id into parameter `f`.
    void storeBlob(const Field& f, std::string_view bytes);
    // Describes blob parameter `index` as a VARCHAR of `length` bytes, so its values travel in
    // the message and the server makes the blob. Parameters are described anew; earlier
    // Field references and buffer contents are invalid afterwards.
    void sendBlobAsText(std::size_t index, unsigned length);
    void execute();
    // Rows the last execute() inserted, updated or deleted.
    std::uint64_t affectedRows();

  private:
    Transaction* tra_;
    api::Ref<Firebird::IStatement> stmt_;
    api::Ref<Firebird::IMessageMetadata> inMeta_;
    std::string sql_;
    std::vector<Field> params_;
    std::vector<unsigned char> buffer_;
};

// Rows of a query, fetched one at a time into one reused buffer.
class Cursor {
  public:
    // `params` are texts for the query's parameters, in order (each converted by the
    // database to the parameter's type).
    Cursor(Transaction& tra, std::string_view sql, const std::vector<std::string>& params = {});
    Cursor(Cursor&&) noexcept;
    Cursor& operator=(Cursor&&) noexcept;
    ~Cursor();

    const std::vector<Field>& fields() const { return fields_; }
    // False after the last row. The row stays valid until the next call.
    bool fetch();
    const unsigned char* row() const { return buffer_.data(); }
    std::size_t rowSize() const { return buffer_.size(); }
    // Reads the whole blob of field `f` of the current row into `out` (replacing it).
    void readBlob(const Field& f, std::string& out);
    // The text of non-blob field `index` of the current row, or nullopt when null; numbers
    // and dates in a fixed neutral form (point, ISO dates), not the host's.
    std::optional<std::string> text(std::size_t index) const;
    void close();

  private:
    Transaction* tra_;
    api::Ref<Firebird::IStatement> stmt_;
    api::Ref<Firebird::IResultSet> rs_;
    api::Ref<Firebird::IMessageMetadata> outMeta_;
    std::vector<Field> fields_;
    std::vector<unsigned char> buffer_;
};

// The one row of a query as texts (see Cursor::text); empty when it returns no row.
std::vector<std::optional<std::string>> queryRow(Transaction& tra, std::string_view sql,
                                                 const std::vector<std::string>& params = {});

}  // namespace db
