#pragma once
// What a table's load holds between its steps (TableLoad.h), shared by the files that make them:
// TableLoad.cpp (the file, the plan, the steps), TableLoadPairing.cpp, TableLoadOrder.cpp,
// TableLoadWrite.cpp and TableLoadVerify.cpp.

#include "db/Catalog.h"
#include "db/Connection.h"
#include "tablefile/LineReader.h"
#include "text/messages.h"
#include "transfer/ImportPlan.h"
#include "transfer/KeyIndex.h"
#include "transfer/RowConverter.h"
#include "transfer/RowWriter.h"
#include "transfer/TableDiff.h"
#include "transfer/TableLoad.h"
#include "transfer/TableMerge.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace transfer {

namespace loading {

inline const std::string kCancelled(msg::kCancelledImport);

inline std::string count(std::uint64_t n) {
    return std::to_string(n);
}

// One line of the file on its way in.
struct Line {
    std::uint64_t lineNo = 0, offset = 0;
    bool unkeyed = false;  // its key is null: new, and matched to nothing
};

}  // namespace loading

struct TableLoad::Impl {
    using Line = loading::Line;
    Impl(db::Connection& conn, const std::filesystem::path& file,
         const values::RegionalFormats& formats, const Progress& progress, const ImportHook& hook);

    void prepare(db::Transaction& read, const std::string& table);
    void compare(db::Transaction& tra);
    void erase(db::Transaction& tra);
    void write(db::Transaction& tra);
    void confirmFile();
    void verify(db::Transaction& tra, bool ownDeletes);
    bool verifyWritten(db::Transaction& tra, bool ownDeletes);
    void verifyEmptiedAndFilled(db::Transaction& tra);
    [[noreturn]] void refuseVerified(std::string_view pattern, const KeyIndex::Entry& e,
                                     const std::string& rules);
    std::string rulesThat(bool deleting) const;
    // How a changed line's update names its row, and the stored values it keeps.
    struct Route {
        const std::vector<std::optional<std::string>>* storedKey = nullptr;
        std::vector<std::size_t> kept;
    };
    Route route(std::string_view line, std::uint64_t lineNo);
    [[noreturn]] void explain(const db::Error& e) const;
    void link(const Impl& parent, db::Transaction& tra);
    void fixBefore(Impl& parent, db::Transaction& tra);
    bool breakCircleAt(const Impl& parent);
    void relink(db::Transaction& tra);
    // New rows that rows of another table of the set move to before this table's deletes.
    void insertEarly(db::Transaction& tra, std::vector<Line> lines);
    void updateLines(RowWriter& update, std::vector<Line> lines, std::uint64_t& counted,
                     bool markWritten);

    void openFile();
    void planFile(db::Transaction& tra);
    void checkFile(TableMerge* merge = nullptr, const KeyOrder* order = nullptr);
    void checkAndCompare(db::Transaction& tra);
    bool mergeCompare(db::Transaction& tra);
    bool startsInOrder(const KeyOrder& order);
    void fillIndex();
    void refuseDroppedParent(std::uint64_t lineNo, const SelfReference& ref, const Digest& parent);
    void deleteDropped(db::Transaction& tra);
    void chooseRewrite();
    void keepUpdates();
    void deleteRewritten(db::Transaction& tra);
    std::vector<Line> linesOf(KeyIndex::State state, bool unkeyed);
    void writeChanged(db::Transaction& tra);
    void writeNew(db::Transaction& tra);
    void retryDeferred(db::Transaction& tra);
    struct Deferred;
    struct Holder {
        std::uint64_t lineNo = 0;
        std::string constraint, columns, values;
    };
    std::vector<Holder> holdersOf(db::Transaction& tra, LineAt& lineAt, const Deferred& d);
    // Returns how many rows, at the end, wait round a circle.
    std::size_t orderDeferred(db::Transaction& tra, LineAt& lineAt);
    void orderMoves(db::Transaction& tra, std::vector<Line>& lines, std::size_t from);
    bool park(db::Transaction& tra, LineAt& lineAt, std::size_t circling);
    struct Parking {
        std::string sql;                // empty: nothing to park
        std::vector<std::string> base;  // per column: the highest number held, empty for text
    };
    std::optional<Parking> parking(db::Transaction& tra);
    bool parkRow(db::Transaction& tra, const Parking& p);
    void parkDropped(db::Transaction& tra, std::vector<std::size_t> rows);
    [[noreturn]] void refuseDeferred(db::Transaction& tra, LineAt& lineAt, const Deferred& d);
    RowDigests digestsOf(std::string_view line, std::uint64_t lineNo);
    RowDigests verify(std::string_view line, const Line& at);
    void confirm(const RowDigests& d, std::uint64_t lineNo) const;
    RowWriter::Check checked();
    std::optional<std::uint64_t> unkeyedValues(std::uint64_t lineNo) const;
    std::optional<Digest> pendingParent(std::uint64_t lineNo, const RowDigests& d);
    RowWriter::Batching batching() const;
    std::vector<std::size_t> identityKey() const;
    void pairRenamed(db::Transaction& tra);
    void rename(db::Transaction& tra);
    std::vector<GeneratorAdvance> moveIdentities(db::Transaction& tra, bool apply);
    Progress writing() const;
    std::uintmax_t fileSize() const;

    db::Connection& conn_;
    const std::filesystem::path file_;
    const values::RegionalFormats& formats_;
    const Progress& progress_;
    const ImportHook hook_;
    const std::string fileName_;
    ImportResult result_;

    std::optional<tablefile::FileSource> source_, lines_;
    std::string headerLine_;
    std::optional<db::TableCatalog> catalog_;
    ImportPlan plan_;
    std::vector<std::string> columnNames_;
    std::optional<RowConverter> converter_;
    std::optional<db::Statement> probe_;
    ParamMap all_;
    Hasher hasher_;
    std::optional<RowDigester> digester_;
    FileProfile profile_;
    PassCheck pass_;
    std::uintmax_t checkedSize_ = 0;

    // The file's keys; after a merge, only those of the lines it writes.
    KeyIndex index_;
    std::uint64_t fileKeys_ = 0;  // lines with a key
    bool merged_ = false;         // compared by a merge, not by the index
    bool keepEveryKey_ = false;   // compared by the index whatever the file's order
    std::vector<std::pair<Line, std::uint64_t>>
        unkeyed_;  // lines whose key is null, and their values' digest
    Comparison table_;
    std::uint64_t updated_ = 0, inserted_ = 0, unlinked_ = 0, deleted_ = 0, renamed_ = 0,
                  parked_ = 0;
    // Rows the writers' statements wrote and the engine undid, to be tried again.
    std::uint64_t undoneUpdates_ = 0, undoneInserts_ = 0;
    // Changed rows whose stored key the file spells otherwise, by their line: into table_.keys.
    std::unordered_map<std::uint64_t, std::size_t> respelled_;
    std::vector<std::optional<std::string>> storedKey_;
    // Changed rows' stored text values that the export writes otherwise, by their line: into
    // table_.inexact.
    std::unordered_multimap<std::uint64_t, std::size_t> inexact_;
    // New lines that name, as the database compares keys, a row the file seemed to drop.
    struct Rename {
        std::size_t keyText = 0;  // the row's stored key, into table_.keys
        Line at;
        Digest stored;  // that key's digest
    };
    std::vector<Rename> renames_;
    // Changed lines whose row is deleted and inserted again rather than updated.
    std::vector<loading::Line> rewrite_;
    // Or the table emptied and every line inserted, though compared by key.
    bool emptied_ = false;
    // Rows that wait: for the row they refer to (by its key), or to be tried again.
    std::unordered_multimap<std::uint64_t, std::pair<Digest, Line>> waiting_;
    std::vector<Line> lateUpdates_;
    struct Deferred {
        Line at;
        bool update = false;
    };
    std::vector<Deferred> deferred_;

    // A reference of this table to another of the set, and what its rows need before that
    // table's deletes.
    struct Link {
        const Impl* parent = nullptr;
        std::string constraint;
        std::vector<std::size_t> columns;  // of this plan, in the order of the parent's key
        std::vector<bool> keyIsText;       // per part of the parent's key
        bool nullable = true;
        KeyTexts unlink;                // keys of rows to unlink first
        std::vector<Line> early;        // lines to write first
        bool after = false;             // the parent is written after this table
        std::vector<Line> parentFirst;  // the parent's new rows they move to, written before them
        std::vector<std::size_t> parentDropped;  // and the rows they leave, into its droppedRows
    };
    std::vector<Link> links_;
    // Tables of the set written after this one though it refers to them (a circle of tables
    // broken at these references, all nullable): lines that refer to their new rows go in
    // without those references (new rows) or not yet (changed ones), and are written whole once
    // every table is (relink).
    std::vector<std::string> circleParents_;
    std::unordered_set<std::uint64_t> withoutRefs_, postponed_;  // by line
    std::vector<std::size_t> relinkColumns_;
    std::vector<Line> relinkLater_;
    std::uint64_t relinked_ = 0;
};

}  // namespace transfer
