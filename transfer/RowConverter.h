#pragma once
// The values of one data line turned into the parameters of one row of a statement, the
// digests that stand for a row while a file is compared with its table, and the passes over
// the data lines of a file.

#include "db/Connection.h"
#include "tablefile/LineReader.h"
#include "transfer/Digest.h"
#include "transfer/ImportPlan.h"
#include "transfer/Progress.h"
#include "values/Regional.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

// What the first pass over a file found, and what the load then depends on: its blob values
// travel inline in the statements' messages when they fit, sized by the longest one.
struct FileProfile {
    std::uint64_t rows = 0;
    std::vector<std::size_t> longestBlob;  // per column of the plan: bytes of its longest value
    Digest bytes;                          // of every data line, in order
};

// Where a row's values go among a statement's parameters: per column of the plan, the index of
// its parameter counted from the row's first, or -1 when the statement takes none.
struct ParamMap {
    std::vector<int> param;
    std::size_t count = 0;  // parameters a row

    // Every column of the plan, in its order.
    static ParamMap all(const ImportPlan& plan);
};

// A row's two digests: of its matching key, and of the values it carries.
struct RowDigests {
    Digest key;
    std::uint64_t values = 0;
};

// Whether a key column's text is compared as the export writes it, trimmed: text, not binary.
bool trimmedKey(const db::ColumnInfo& c);

// How the digests are made, from texts, so a row of the table and a line of the file agree
// whenever their values do: a value is its text as the export writes it ('' and null alike,
// blanks trimmed, line breaks as spaces); a key part is its exact text, trailing spaces aside
// (the database compares text so), null apart from ''.
class RowDigester {
  public:
    RowDigester(const ImportPlan& plan, Hasher hasher);

    // `texts` per column of the plan, each the value in the host's formats or null.
    RowDigests of(std::span<const std::optional<std::string_view>> texts);
    // In a plan's link form (ImportPlan::link): the same, the digested columns' values stood for
    // by their groups' digests as the server made them (two a group); `texts` of those columns
    // are not read. of(texts) then makes the groups' digests of `texts` itself.
    RowDigests of(std::span<const std::optional<std::string_view>> texts,
                  std::span<const std::uint64_t> groups);
    // The key's alone, from the same texts (the others may be null).
    Digest keyOf(std::span<const std::optional<std::string_view>> texts);
    // The key a self-reference names, from the same texts; null when a part of it is null.
    std::optional<Digest> referenceOf(const SelfReference& ref,
                                      std::span<const std::optional<std::string_view>> texts);
    // The key of another table that `columns` name, as that table's digester (`hasher`, and
    // whether each part of its key is text) makes it; null when a part is null.
    std::optional<Digest> referenceOf(const std::vector<std::size_t>& columns,
                                      const std::vector<bool>& keyIsText, const Hasher& hasher,
                                      std::span<const std::optional<std::string_view>> texts);

    // The digest of one value's text as the export writes it (trimmed, line breaks as spaces).
    std::uint64_t imageOf(std::optional<std::string_view> text);

    const Hasher& hasher() const { return hasher_; }

  private:
    void appendKeyPart(std::optional<std::string_view> text, bool isText);
    const ImportPlan& plan_;
    Hasher hasher_;
    std::string scratch_, group_;
    std::vector<std::uint64_t> groupDigests_;
};

// What a file's text was taken as. A file with a mark (UTF-8, UTF-16) is UTF-8 text by the time
// it is split; one without is its columns' own bytes, but a column of a single-byte character
// set (WIN1252, ISO8859_1, ASCII) whose first value with letters beyond ASCII is UTF-8 is read
// as UTF-8 (as Notepad saves), and its values converted. Each column decides for itself, so a
// file whose one column came from elsewhere in another encoding than the rest reads right.
enum class ReadAs { Bytes, Utf8, Utf8Mark, Utf16 };

class RowConverter {
  public:
    RowConverter(const ImportPlan& plan, const values::RegionalFormats& formats,
                 tablefile::Encoding encoding = tablefile::Encoding::Bytes);

    // Converts `line` into the parameters of `st` from `first` on, as `map` places them:
    // columns the line gives no value stay null, except a NOT NULL text column, whose absent
    // value is '' (the file writes '' and null alike, and such a column can only have held
    // ''), and a column with an absent value of its own (a DEFAULT). Blob parameters get a
    // blob of the value, or, with `profile`, are only measured into it. Throws BadValue naming
    // the line and column.
    void convert(std::string_view line, std::uint64_t lineNo, db::Statement& st, std::size_t first,
                 const ParamMap& map, FileProfile* profile = nullptr);
    // Stores texts (host formats, null as nullopt) into the parameters of `st` from `first` on,
    // as `map` places the plan's columns; for a key taken from the table.
    void store(std::span<const std::optional<std::string>> texts, db::Statement& st,
               std::size_t first, const ParamMap& map);

    // Stores a key's texts (per key column of the plan) into the key's parameters alone.
    void storeKey(std::span<const std::optional<std::string>> key, db::Statement& st,
                  std::size_t first, const ParamMap& map);

    // The texts of the row last converted into `st` at `first` by `map`, per column of the plan
    // (null for a column the map does not cover); valid until the next call.
    std::span<const std::optional<std::string_view>> texts(const db::Statement& st,
                                                           std::size_t first, const ParamMap& map);

    // True when a key column of the row at `first` of `st` is null.
    bool keyIsNull(const db::Statement& st, std::size_t first, const ParamMap& map) const;
    // "ID = 5, SERIE = A": the key of the row at `first` of `st`, as the user reads it.
    std::string keyText(const db::Statement& st, std::size_t first, const ParamMap& map) const;

    const ImportPlan& plan() const { return plan_; }
    // What the values converted so far were taken as (Bytes when nothing told otherwise; Utf8
    // when a column of a file without a mark was).
    ReadAs readAs() const;
    // What the user is told of it, in Portuguese; empty for a file read as its bytes. A file
    // without a mark read as UTF-8 in some columns and as its bytes in others names both. `tra`
    // reads the table's columns of NONE (which say nothing of their encoding, so take the
    // file's bytes as they are) that took letters beyond ASCII: one whose file text is UTF-8
    // while the table holds text of one byte a character there (WIN1252 as Windows writes it),
    // or the other way round, differs from the table only by the encoding, column by column.
    std::string readNote(db::Transaction& tra) const;

  private:
    // The text of a value for text column `k` in the bytes of its character set. Throws
    // BadValue.
    std::string_view textFor(std::size_t k, std::string_view v, const db::Field& f,
                             std::uint64_t lineNo);

    const ImportPlan& plan_;
    const values::RegionalFormats& formats_;
    tablefile::Encoding encoding_;
    // Per plan column, in a file without a mark: what its first value beyond ASCII decided (a
    // single-byte column), or what its values beyond ASCII were (a NONE column: UTF-8, not UTF-8,
    // or both).
    enum Found : unsigned char { Undecided = 0, Bytes = 1, Utf8 = 2, Both = 3 };
    std::vector<unsigned char> found_;
    std::vector<char> untold_;            // per plan column: of NONE, as its field says
    std::vector<std::string> converted_;  // per plan column: its value in its character set
    std::vector<char> usesConverted_;     // per plan column: the last value is converted_'s
    std::vector<std::optional<std::string_view>> values_;  // of the line, per value position
    std::vector<int> sourceOf_;  // per plan column: its value position, or -1
    std::string text_;
    std::vector<std::size_t> ends_;
    std::vector<std::optional<std::string_view>> texts_;
};

// The reading of a file's data lines: what every pass must find the same.
struct PassCheck {
    std::uint64_t rows = 0;
    Digest bytes;
};

// Calls `perLine` with every data line of the file, its line number and where it begins, after
// the three header lines; the progress hears of it as `stage`. A data line must hold exactly
// the header's delimiters; empty lines at the very end are ignored. When `expected` is given
// (what the first pass found), a file whose lines are no longer the same is refused with
// FileChanged. Throws FileRefused for a line of the wrong count or one too long to hold,
// FileError when the file cannot be read, Cancelled. Returns what it read.
PassCheck forEachDataLine(tablefile::FileSource& file, const ImportPlan& plan, const Hasher& hasher,
                          Stage stage, const Progress& progress,
                          const std::function<void(std::string_view line, std::uint64_t lineNo,
                                                   std::uint64_t offset)>& perLine,
                          const PassCheck* expected = nullptr);

// The one line of the file that begins at `offset` (as forEachDataLine told of it), line
// `lineNo`. Throws FileChanged when it is not there as it was, FileError.
class LineAt {
  public:
    LineAt(tablefile::FileSource& file, const ImportPlan& plan);
    std::string_view read(std::uint64_t offset, std::uint64_t lineNo);

  private:
    tablefile::LineReader reader_;
    const ImportPlan& plan_;
    std::string line_;
};

}  // namespace transfer
