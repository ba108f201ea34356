/*
 * Turns the bytes of a string or a file into text lines, and a line into field values. A source
 * hands out chunks, fill() loads them one at a time into the reader's buffer, next() joins the
 * pieces of a line across chunks, and splitLine() cuts a line at the delimiters. base_, pos_ and
 * end_ tie the buffer to the source's offsets, which lets seek() stay within bytes already loaded.
 * readHead() just takes the next three lines, so it has to run while the reader stands at the
 * start of the input.
 */
#include "tablefile/LineReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/Platform.h"
#include "tablefile/Format.h"
#include "text/Names.h"
#include "text/messages.h"

namespace tablefile {

ByteSource::~ByteSource() = default;

// A chunk size of 0 is raised to 1, because a read of 0 bytes would mean the end of the data.
StringSource::StringSource(std::string data, std::size_t maxChunk)
    : data_(std::move(data)), maxChunk_(std::max<std::size_t>(maxChunk, 1)) {}

std::size_t StringSource::read(char* buffer, std::size_t size) {
    const std::size_t count = std::min({size, maxChunk_, data_.size() - pos_});
    std::memcpy(buffer, data_.data() + pos_, count);
    pos_ += count;
    return count;
}

void StringSource::seek(std::uint64_t offset) {
    pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, data_.size()));
}

// The base is built first, from the parameters, so the message is complete before the members move
// them away.
ReadError::ReadError(std::filesystem::path path, std::string reason)
    : std::runtime_error(platform::utf8FromPath(path) + ": " + reason),
      path(std::move(path)),
      reason(std::move(reason)) {}

LineTooLong::LineTooLong(std::uint64_t l, std::uint64_t n, std::uint64_t bound)
    : std::runtime_error(bound != 0 ? "line " + std::to_string(l) + " is longer than " +
                                          std::to_string(bound) + " bytes"
                                    : "line " + std::to_string(l) + " has " + std::to_string(n) +
                                          " bytes, more than memory holds"),
      line(l),
      length(n),
      limit(bound) {}

ReadStopped::ReadStopped() : std::runtime_error("the read was stopped") {}

FileSource::FileSource(const std::filesystem::path& path) : path_(path) {
    // Cleared so that a stale value is not reported as the reason; EIO stands in when the failing
    // call sets none.
    errno = 0;
    platform::FileKind kind = platform::FileKind::Regular;
    file_ = platform::openForReading(path_, kind);
    if (file_ == nullptr && kind != platform::FileKind::Regular)
        throw ReadError(path_, platform::notAFileText(kind));
    if (file_ == nullptr) throw ReadError(path_, platform::errorText(errno != 0 ? errno : EIO));
    // The line reader asks for big chunks; a stdio buffer would only add a copy.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    char mark[3] = {};
    std::size_t n = 0;
    try {
        n = read(mark, 3);
    } catch (...) {  // the constructor's own failure: the file is closed before it goes on
        std::fclose(file_);
        throw;
    }
    if (n == 3 && mark[0] == '\xEF' && mark[1] == '\xBB' && mark[2] == '\xBF') {
        encoding_ = Encoding::Utf8Mark;
        skip_ = 3;
    } else if (n >= 2 && ((mark[0] == '\xFF' && mark[1] == '\xFE') ||
                          (mark[0] == '\xFE' && mark[1] == '\xFF'))) {
        encoding_ = mark[0] == '\xFF' ? Encoding::Utf16Le : Encoding::Utf16Be;
        try {
            decodeUtf16();
        } catch (...) {  // as above
            std::fclose(file_);
            throw;
        }
    }
    // Puts the probed bytes back in line to be read: offset 0 is the file's start, or byte 3 after
    // a UTF-8 mark. Decoded text already stands at 0.
    if (!text_) seek(0);
}

// Reads the file through read(), which takes from the file only while text_ is unset; so text_ is
// set last, when the whole text is decoded.
void FileSource::decodeUtf16() {
    if (!platform::seek(file_, 2))
        throw ReadError(path_, platform::errorText(errno != 0 ? errno : EIO));
    std::string bytes;
    char buffer[1 << 16];
    for (std::size_t n; (n = read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    const bool little = encoding_ == Encoding::Utf16Le;
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]),
                   b = static_cast<unsigned char>(bytes[i + 1]);
        return little ? (b << 8 | a) : (a << 8 | b);
    };
    std::string text;
    // One byte per unit, exact for ASCII; other text makes the string grow.
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        if (i + 1 >= bytes.size()) throw ReadError(path_, std::string(msg::kNotUtf16OddByte));
        char32_t c = unit(i);
        // A high surrogate needs a complete low one behind it; i + 3 is that unit's second byte.
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            // With the loop's own step this passes all four bytes of the pair.
            i += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            // Either half without its partner ends here. `bytes` starts after the mark, so i + 2
            // is the offset in the file.
            throw ReadError(path_, msg::fill(msg::kNotUtf16Surrogate, {std::to_string(i + 2)}));
        }
        text::appendUtf8(text, c);
    }
    text_ = std::move(text);
    at_ = 0;
}

FileSource::~FileSource() {
    std::fclose(file_);
}

std::size_t FileSource::read(char* buffer, std::size_t size) {
    if (text_) {
        const std::size_t count = std::min(size, text_->size() - at_);
        std::memcpy(buffer, text_->data() + at_, count);
        at_ += count;
        return count;
    }
    errno = 0;
    const std::size_t count = std::fread(buffer, 1, size, file_);
    // A short count alone may just be the end of the file; only the error flag makes it a failure.
    if (count < size && std::ferror(file_)) {
        const int error = errno;
        throw ReadError(path_, platform::errorText(error != 0 ? error : EIO));
    }
    return count;
}

void FileSource::seek(std::uint64_t offset) {
    if (text_) {
        at_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, text_->size()));
        return;
    }
    if (!platform::seek(file_, offset + skip_))
        throw ReadError(path_, platform::errorText(errno != 0 ? errno : EIO));
    // An error flag left from an earlier read would make the next short read look like a failure.
    std::clearerr(file_);
}

LineReader::LineReader(ByteSource& source, std::uint64_t lineLimit, KeepGoing keepGoing)
    : source_(source),
      lineLimit_(lineLimit),
      keepGoing_(std::move(keepGoing)),
      buffer_(std::make_unique<char[]>(kChunkSize)) {}

void LineReader::seek(std::uint64_t offset, std::uint64_t lineNumber) {
    skipping_ = false;
    // next() counts up before it returns, so the number stored is that of the line before.
    lineNumber_ = lineNumber > 0 ? lineNumber - 1 : 0;
    // Within what was read already (lines taken in the file's order): no read again.
    if (offset >= base_ && offset <= base_ + end_ && !ended_) {
        // With base_ 100, offset 130 gives position 30. An offset just past the buffer also fits,
        // as the source stands there. After the end this shortcut is barred: an empty read moves
        // base_ on while the old bytes stay in the buffer.
        pos_ = static_cast<std::size_t>(offset - base_);
        return;
    }
    source_.seek(offset);
    // With end_ at 0 the next fill() adds nothing to base_, which then stays at `offset`.
    pos_ = end_ = 0;
    ended_ = false;
    base_ = offset;
}

// Called only when pos_ has reached end_, since it overwrites the buffer.
bool LineReader::fill() {
    if (ended_) return false;
    base_ += end_;
    if (keepGoing_ && !keepGoing_()) throw ReadStopped();
    std::size_t count = source_.read(buffer_.get(), kChunkSize);
    if (count == 0) {
        ended_ = true;
        return false;
    }
    // A Ctrl-Z as the first byte leaves a count of 0 and still returns true; the callers' loops
    // then find the buffer empty and get false from the next call.
    if (const void* z = std::memchr(buffer_.get(), kCtrlZ, count)) {
        count = static_cast<std::size_t>(static_cast<const char*>(z) - buffer_.get());
        ended_ = true;
    }
    pos_ = 0;
    end_ = count;
    return true;
}

namespace {

// Appends the text of [p, end) without its CRs. False when that would make `line` longer than
// `limit` (which it is not yet): `line` then holds only part of it.
bool appendWithoutCr(std::string& line, const char* p, const char* end, std::uint64_t limit) {
    while (p != end) {
        const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(end - p));
        const char* stop = cr != nullptr ? static_cast<const char*>(cr) : end;
        // Subtracting cannot wrap, as `line` never exceeds the limit here, whereas a sum could
        // overflow with a limit near the maximum.
        if (static_cast<std::uint64_t>(stop - p) > limit - line.size()) return false;
        line.append(p, stop);
        p = stop == end ? end : stop + 1;
    }
    return true;
}

}  // namespace

bool LineReader::next(std::string& line, std::uint64_t limit) {
    line.clear();
    // Must come before the offset is taken, or lineOffset_ would point into the refused line.
    if (skipping_) skipRestOfLine();
    lineOffset_ = base_ + pos_;
    std::uint64_t length = 0;
    for (;;) {
        if (pos_ == end_ && !fill()) {
            // A last piece holding nothing but CRs is empty too, and so counts as no line.
            if (line.empty()) return false;
            ++lineNumber_;
            return true;
        }
        const char* begin = buffer_.get() + pos_;
        const char* const end = buffer_.get() + end_;
        const void* lf = std::memchr(begin, '\n', end_ - pos_);
        const char* stop = lf != nullptr ? static_cast<const char*>(lf) : end;
        bool within = true;
        try {
            within = appendWithoutCr(line, begin, stop, limit);
        } catch (const std::bad_alloc&) {
            // pos_ has not moved past this chunk and `length` holds only the earlier ones, so
            // skipTooLong() counts each byte once. It always throws.
            skipTooLong(line, length);
        } catch (const std::length_error&) {
            skipTooLong(line, length);
        }
        if (!within) {
            // Refused at once; what the line held goes back, and its rest is passed over unread
            // by the next call, which the caller may never make.
            std::string().swap(line);
            // With the LF in this chunk the next line is at hand; otherwise the chunk is dropped
            // and skipping_ carries the rest over to the next call.
            pos_ = lf != nullptr ? static_cast<std::size_t>(stop - buffer_.get()) + 1 : end_;
            skipping_ = lf == nullptr;
            ++lineNumber_;
            throw LineTooLong(lineNumber_, limit + 1, limit);
        }
        // Counts raw bytes, CRs included, unlike the limit, which applies to the text without
        // them.
        length += static_cast<std::uint64_t>(stop - begin);
        pos_ = static_cast<std::size_t>(stop - buffer_.get());
        if (lf != nullptr) {
            ++pos_;
            ++lineNumber_;
            return true;
        }
    }
}

void LineReader::skipRestOfLine() {
    for (;;) {
        if (pos_ == end_ && !fill()) break;
        const void* lf = std::memchr(buffer_.get() + pos_, '\n', end_ - pos_);
        if (lf != nullptr) {
            pos_ = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.get()) + 1;
            break;
        }
        pos_ = end_;
    }
    // Reached only when the line end or the end of input was found; if fill() throws, the flag
    // stays set and the next call goes on skipping.
    skipping_ = false;
}

void LineReader::skipTooLong(std::string& line, std::uint64_t length) {
    // The memory goes back at once; the rest of the line is only counted.
    std::string().swap(line);
    for (;;) {
        if (pos_ == end_ && !fill()) break;
        const char* begin = buffer_.get() + pos_;
        const void* lf = std::memchr(begin, '\n', end_ - pos_);
        if (lf != nullptr) {
            length += static_cast<std::uint64_t>(static_cast<const char*>(lf) - begin);
            pos_ = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.get()) + 1;
            break;
        }
        length += end_ - pos_;
        pos_ = end_;
    }
    ++lineNumber_;
    // No limit is passed, so it is 0, which marks the memory case.
    throw LineTooLong(lineNumber_, length);
}

std::optional<std::string> readHead(LineReader& reader) {
    std::string line, header;
    for (int i = 0; i < 3; ++i) {
        // Only the presence of the lines is tested, not what the rule lines hold. On success the
        // reader stands at the first data line.
        if (!reader.next(line, kHeadLineLimit)) return std::nullopt;
        if (i == 1) header = line;
    }
    return header;
}

void splitLine(std::string_view line, std::size_t n,
               std::vector<std::optional<std::string_view>>& out) {
    // Also clears what the previous line left in a reused vector.
    out.assign(n, std::nullopt);
    std::size_t start = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t at = line.find(kDelimiter, start);
        if (at == std::string_view::npos) break;
        // For n = 3, "ab|@#&*|@#&*cd" gives "ab" for value 0; the second delimiter starts at 7,
        // right where value 1 does, so that is absent; no third delimiter exists, so value 2 is
        // absent and "cd" is ignored.
        if (at > start) out[k] = line.substr(start, at - start);
        start = at + kDelimiter.size();
    }
}

// Steps over whole delimiters as splitLine() does, so both see the same occurrences:
// "a|@#&*b|@#&*c" counts 2, the unterminated "c" not being a field.
std::size_t countFields(std::string_view line) {
    std::size_t count = 0;
    for (std::size_t at = line.find(kDelimiter); at != std::string_view::npos;
         at = line.find(kDelimiter, at + kDelimiter.size())) {
        ++count;
    }
    return count;
}

}  // namespace tablefile
