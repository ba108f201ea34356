#pragma once
// The table's side of a comparison through a server, where every byte read crosses the link:
// the keys and the short values (numbers, dates, times: a few bytes each) are read as they are,
// and each group of text values only as two digests the server makes of the stored bytes in
// SQL, the same the program makes of the file's values. Firebird 3's HASH() is a 64-bit hash of
// the ELF kind, whose collisions are changes that cancel out reading forwards; the second
// digest is of the bytes reversed, where such a change does not cancel. A row whose digests
// differ only because a value is stored otherwise than the export writes it (blanks at its
// ends, a line break, '' where null is allowed) is said so by the server, and read whole.

#include "db/Connection.h"
#include "db/Fields.h"
#include "transfer/ImportPlan.h"
#include "values/Regional.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

// Whether a comparison through a server reads its table in the link form: where a round trip
// to it (`tra`'s) takes a millisecond or more, a link slower than the server's work on the
// digests (on the loopback and an office LAN reading every value is faster). The environment's
// TARVOLO_COMPARE decides instead when it says "inteiro" (every value read) or "resumos" (the
// digests), for measuring one way against the other.
bool linkDigests(db::Transaction& tra);

// Firebird's HASH() of `bytes`, as the engine computes it.
std::uint64_t engineHash(std::string_view bytes);
// The same of `bytes` read backwards (HASH(REVERSE(...)) of bytes).
std::uint64_t engineHashReversed(std::string_view bytes);

// SHA-256 of `bytes`.
std::array<unsigned char, 32> sha256(std::string_view bytes);

// The words a group's digest is made of, as the server makes them: HASH() forwards and
// reversed, or SHA-256 of the salt and the bytes.
void groupDigest(const LinkForm& form, std::string_view bytes, std::vector<std::uint64_t>& out);

// The link form of `plan`'s values (`params`: its columns as a statement's parameters), or none
// when no column is worth a digest, or when a column the file carries is a blob the server's
// digest would not stand for exactly (binary, or text of OCTETS): those tables are read whole.
// `sha256`: the server has CRYPT_HASH (Firebird 4 and later).
std::optional<LinkForm> linkFormOf(const ImportPlan& plan, std::span<const db::Field> params,
                                   bool sha256 = false);

// The bytes a group's digests are made of, from texts per column of the plan (a file's line, or
// a row of the table read whole): each value as the export writes it, null as ''; the values of
// a group of several columns each after its length and a colon.
void groupBytes(const DigestGroup& group, std::span<const std::optional<std::string_view>> texts,
                std::string& out);

// Every row of the table as the link form reads it.
class DigestRead {
  public:
    // In a snapshot of its own, taken now; or in `tra`. `keyOrder`: by the plan's key.
    DigestRead(db::Connection& conn, const ImportPlan& plan, const values::RegionalFormats& formats,
               bool keyOrder = false);
    DigestRead(db::Transaction& tra, const ImportPlan& plan, const values::RegionalFormats& formats,
               bool keyOrder = false);

    // The next row; false after the last.
    bool next();
    // Per column of the plan, in the host's formats: the key's and the undigested values; the
    // digested columns null.
    std::span<const std::optional<std::string_view>> texts() const { return texts_; }
    // LinkForm::words() per group of the plan's link form, in its order.
    std::span<const std::uint64_t> digests() const { return digests_; }
    // A digested value of the row is stored otherwise than the export writes it.
    bool inexact() const { return inexact_; }
    // The row's key, per part, in the engine's neutral forms (for a statement's parameters).
    std::vector<std::string> neutralKey() const;

  private:
    void open(db::Transaction& tra, bool keyOrder);

    const ImportPlan& plan_;
    const values::RegionalFormats& formats_;
    db::Transaction own_;
    std::optional<db::Cursor> cursor_;
    std::vector<std::size_t> read_;  // the plan's column of each text field read
    std::vector<std::optional<std::string_view>> texts_;
    std::vector<std::uint64_t> digests_;
    bool inexact_ = false;
    std::string text_;
    std::vector<std::size_t> ends_;
};

// The rows of the table whose key `keys` hold (neutral forms, per part), read whole in `tra`:
// `each` takes their texts per column of the plan, as forEachTableRow gives them.
void forEachKeyedRow(
    db::Transaction& tra, const ImportPlan& plan, const values::RegionalFormats& formats,
    const std::vector<std::vector<std::string>>& keys,
    const std::function<void(std::span<const std::optional<std::string_view>>)>& each);

}  // namespace transfer
