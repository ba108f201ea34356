#pragma once
// How the values of a table file's lines reach the columns of its table, decided from the
// file's header line and the database's catalog before anything is changed.
//
// Values follow the header's names when every name is a column (columns it does not name
// stay null); by position only when the header names nothing (a hand-made file); a header
// naming any unknown column is refused, naming them. Read-only columns take no value, nor do
// array columns, whose values the file cannot carry (it must leave them empty).
//
// A table with a primary key (or, without one, a unique key others refer to) whose columns
// the file carries is replaced by difference, matched by that key; any other is emptied and
// filled. A table others refer to must be matched: the file must carry its key.

#include "db/Catalog.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

// A foreign key of the table to its own matching key: rows must be written after the rows they
// refer to, and a row the file keeps must not refer to one it drops.
struct SelfReference {
    std::string constraint;
    std::vector<std::size_t>
        columns;  // indexes into ImportPlan::columns, in the order of ImportPlan::key
    db::OnDelete onDelete = db::OnDelete::NoAction;
    bool nullable = true;  // every referring column may hold null
};

// The values of some text columns stood for, on the table's side, by digests the server makes
// of their stored bytes (LinkDigest.h): a group of CHAR and VARCHAR columns in one text, or one
// text blob.
struct DigestGroup {
    std::vector<std::size_t> columns;  // indexes into ImportPlan::columns
    std::vector<unsigned> bytes;       // per column: the most bytes it stores
    bool blob = false;
    bool singleByte = false;  // a blob of a character set of one byte a character
};

// How the values of a plan's rows are digested when its table is read through a link: the
// columns of `digested` count by their groups' digests, the others by their text.
struct LinkForm {
    std::vector<DigestGroup> groups;
    std::vector<bool> digested;  // per column of the plan
    // A server of Firebird 4 or later: each group's digest is CRYPT_HASH's SHA-256 of a salt
    // drawn for this import and the group's bytes (four words), not HASH() both ways (two).
    bool sha256 = false;
    std::string salt;  // hexadecimal digits
    std::size_t words() const { return sha256 ? 4 : 2; }
};

struct ImportPlan {
    std::string table;     // the stored name
    std::string fileName;  // the file's name, for messages
    // The columns the statements write, in the table's order; read-only and array columns
    // are left out.
    std::vector<db::ColumnInfo> columns;
    // Per value position of a data line: the index into `columns` it goes to, or -1.
    std::vector<int> target;
    // Per column: a value position of the file's lines goes to it. A column the file does not
    // carry keeps its values in the rows a keyed replace keeps, and is neither compared nor
    // written there.
    std::vector<bool> carried;
    // Value positions of array columns, which must be empty, and the columns' names.
    std::vector<std::size_t> arrayFields;
    std::vector<std::string> arrayNames;
    // The table's computed columns: the import neither writes nor compares them, so reads of the
    // table for it leave them unread (an expression failing on a row must not block the file
    // that mends the row).
    std::vector<std::string> computed;
    // The delimiters every data line holds: the header line's.
    std::size_t fields = 0;
    // The longest a data line can be for a row of the table to hold its values: set with the
    // statement's parameters (RowWriter), which know the columns' lengths.
    std::uint64_t longestLine = UINT64_MAX;
    // Indexes into `columns` of the key rows are matched by; empty: the table is emptied and
    // filled.
    std::vector<std::size_t> key;
    std::string keyConstraint;  // empty for the primary key
    std::vector<SelfReference> selfReferences;
    // Other tables refer to this one.
    bool referenced = false;
    // Per column: the text an absent value takes (a NOT NULL column's DEFAULT); empty: null,
    // or '' in a NOT NULL text column.
    std::vector<std::optional<std::string>> absentValue;
    // Set when the table is compared through its server's digests: every digester of the plan
    // then makes its values' digest in that form, so the file's and the table's agree.
    std::optional<LinkForm> link;

    bool byDifference() const { return !key.empty(); }
    bool isCarried(std::size_t k) const { return carried.empty() || carried[k]; }
    // The names of the columns the file does not carry.
    std::vector<std::string> uncarried() const;
};

// Pure: no database work. Throws FileRefused (HeaderUnknown, Errors.h, when no name is a column).
ImportPlan planImport(const std::string& table, const std::string& fileName,
                      const db::TableCatalog& catalog, std::string_view headerLine);

}  // namespace transfer
