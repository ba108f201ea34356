#pragma once

// Reading a table text file: bytes from a source, lines from the bytes, values from a line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tablefile {

// Where the reader's bytes come from.
class ByteSource {
  public:
    virtual ~ByteSource();
    // Fills up to `size` bytes of `buffer` and returns how many; 0 means the end. Throws on error.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    // The next read starts at byte `offset`. Throws on error.
    virtual void seek(std::uint64_t offset) = 0;
};

// The bytes of a string, handed out at most `maxChunk` at a time so tests can split the input
// anywhere.
class StringSource : public ByteSource {
  public:
    explicit StringSource(std::string data, std::size_t maxChunk = SIZE_MAX);
    std::size_t read(char* buffer, std::size_t size) override;
    void seek(std::uint64_t offset) override;

  private:
    std::string data_;
    std::size_t maxChunk_;
    std::size_t pos_ = 0;
};

// Opening or reading a file failed; `reason` says why in Portuguese, without the path, for
// "Não foi possível ler o arquivo …: <reason>." (platform::errorText, platform::notAFileText).
struct ReadError : std::runtime_error {
    ReadError(std::filesystem::path path, std::string reason);

    std::filesystem::path path;
    std::string reason;
};

// A line longer than the caller's limit, or than the memory the reader may take. `line` is its
// 1-based number. With `limit` not 0 the line passed that limit: `length` is limit + 1, what was
// taken of it when it passed, and the rest was not read. With `limit` 0 the memory ran out:
// `length` is its bytes up to the line end (or the end of the input).
struct LineTooLong : std::runtime_error {
    LineTooLong(std::uint64_t line, std::uint64_t length, std::uint64_t limit = 0);

    std::uint64_t line;
    std::uint64_t length;
    std::uint64_t limit;
};

// The caller's keep-going check answered false: the read stopped there.
struct ReadStopped : std::runtime_error {
    ReadStopped();
};

// What a file's first bytes say of its text: nothing (the columns' own bytes, or UTF-8 without
// a mark, which the values tell), or a byte-order mark of UTF-8 or UTF-16 (as editors save
// "Unicode"): then the reader is handed UTF-8 without the mark.
enum class Encoding { Bytes, Utf8Mark, Utf16Le, Utf16Be };

// The bytes of a file, opened for binary reading on construction and closed on destruction.
// Throws ReadError when the file cannot be opened and when a read fails, and for a name that is
// no regular file (a folder, a FIFO, a device), which is refused before any read, without
// blocking. A UTF-8 mark is skipped; a UTF-16 file is decoded whole, once, into UTF-8, and is
// refused when it is no UTF-16 (an odd byte, a broken surrogate pair). Offsets are of what the
// reader is handed.
class FileSource : public ByteSource {
  public:
    explicit FileSource(const std::filesystem::path& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::size_t read(char* buffer, std::size_t size) override;
    void seek(std::uint64_t offset) override;
    // Back to the first byte, so the same open file can be read again. Throws ReadError.
    void rewind() { seek(0); }
    Encoding encoding() const { return encoding_; }

  private:
    void decodeUtf16();

    std::filesystem::path path_;
    std::FILE* file_;
    Encoding encoding_ = Encoding::Bytes;
    std::uint64_t skip_ = 0;           // the mark's bytes
    std::optional<std::string> text_;  // a UTF-16 file's text, in UTF-8
    std::size_t at_ = 0;
};

// Splits bytes into lines. A line ends at LF; every CR is dropped from the text (the one before
// LF as part of the line end, any other as noise); a Ctrl-Z ends the input as if the file ended
// there, and nothing after it is read. A last line without line end counts when its text is not
// empty. The source must outlive the reader.
//
// Bounds: a line's text (CRs dropped) may hold up to the limit of bytes; a longer one throws
// LineTooLong as soon as it passes the limit, and the next call skips the rest of it unread.
// Before each read of the source (at most kChunkSize bytes) `keepGoing`, when given, is asked;
// false throws ReadStopped and leaves the reader where it was. So a file without line breaks
// costs at most the limit in memory, and a read of any length can be stopped.
class LineReader {
  public:
    static constexpr std::size_t kChunkSize = 256 * 1024;
    static constexpr std::uint64_t kNoLimit = UINT64_MAX;
    using KeepGoing = std::function<bool()>;

    explicit LineReader(ByteSource& source, std::uint64_t lineLimit = kNoLimit,
                        KeepGoing keepGoing = {});

    // Replaces `line` with the next line's text (its capacity is reused); false at the end of the
    // input, with `line` empty. Exceptions of the source pass through. A line longer than
    // lineLimit() throws LineTooLong with that limit; a line that cannot be held in memory throws
    // LineTooLong once its length is known. The reader then goes on at the next line. Throws
    // ReadStopped.
    bool next(std::string& line) { return next(line, lineLimit_); }
    // The same with a limit of its own for this line.
    bool next(std::string& line, std::uint64_t limit);

    std::uint64_t lineLimit() const { return lineLimit_; }
    void setLineLimit(std::uint64_t limit) { lineLimit_ = limit; }

    // 1-based number of the line last returned by next(), or refused by it; 0 before the first.
    std::uint64_t lineNumber() const { return lineNumber_; }
    // Where the line last returned by next() begins in the source, in bytes.
    std::uint64_t lineOffset() const { return lineOffset_; }
    // Reads on from byte `offset` of the source, where line `lineNumber` begins (as lineOffset()
    // told of it), as if the lines before it had been read. Lines taken in the file's order are
    // read from what the reader holds, without going back to the source.
    void seek(std::uint64_t offset, std::uint64_t lineNumber);

  private:
    bool fill();
    void skipRestOfLine();
    [[noreturn]] void skipTooLong(std::string& line, std::uint64_t length);

    ByteSource& source_;
    std::uint64_t lineLimit_;
    KeepGoing keepGoing_;
    std::unique_ptr<char[]> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    bool skipping_ = false;  // the rest of a line over the limit is still to be passed over
    std::uint64_t lineNumber_ = 0;
    std::uint64_t base_ = 0;  // the source's offset of buffer_[0]
    std::uint64_t lineOffset_ = 0;
};

// The longest line of a file's head. A rule line has 690 bytes, and a header line of ten
// thousand columns with the longest names (31 characters of up to 3 bytes, and the delimiter)
// fits; a file without line breaks (a sparse file, a disk image) is refused once 1 MiB of it was
// taken.
inline constexpr std::uint64_t kHeadLineLimit = 1 << 20;

// Reads the three head lines of a table file: the header line (line 2), or nothing when the
// input ends before line 3 (then it is no table file). Each line may hold kHeadLineLimit bytes,
// whatever the reader's own limit (which is for data lines); a longer one throws LineTooLong
// with that limit. Throws ReadStopped.
std::optional<std::string> readHead(LineReader& reader);

// Splits a data line into exactly `n` values: value k is the text between the end of delimiter
// occurrence k-1 (or the line start) and the start of occurrence k, searching left to right.
// A value is absent when occurrence k does not exist or its text is empty. Text after the last
// delimiter and values beyond `n` are ignored; nothing is trimmed. `out` is resized to `n`; its
// views point into `line` and are valid as long as the text of `line` is.
void splitLine(std::string_view line, std::size_t n,
               std::vector<std::optional<std::string_view>>& out);

// The number of delimiter occurrences in `line`, which is the number of fields it holds.
std::size_t countFields(std::string_view line);

}  // namespace tablefile
