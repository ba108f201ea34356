/*
 * Turns the lines of a table file into statement parameters, and rows of values into digests.
 * forEachDataLine() checks each line's shape and hands it to a callback; RowConverter::convert()
 * splits such a line and writes its values into the statement's buffer, texts() reads them back as
 * text, and RowDigester hashes texts into a key and a values digest. convert() leaves values_,
 * converted_ and usesConverted_ behind for texts(), so texts() belongs before the next line's
 * convert(). What the values showed of the file's encoding gathers in found_ and untold_, for
 * readAs() and readNote() to report afterwards.
 */
#include "transfer/RowConverter.h"

#include "transfer/LinkDigest.h"

#include "platform/Platform.h"
#include "tablefile/Format.h"
#include "tablefile/TableFile.h"
#include "text/Names.h"
#include "text/messages.h"
#include "transfer/Charsets.h"
#include "transfer/Errors.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

namespace transfer {

namespace {

std::string shown(std::string_view value) {
    constexpr std::size_t kMax = 80;
    if (value.size() <= kMax) return std::string(value);
    return std::string(value.substr(0, kMax)) + "...";
}

std::string problemText(const db::StoreResult& r, std::string_view value, const db::Field& f) {
    if (r.problem == db::StoreProblem::TooLong)
        return msg::fill(msg::kTooLong, {std::to_string(value.size()), std::to_string(f.length)});
    if (r.parse == values::ParseProblem::ControlCharacter) {
        // Finds the first byte below 32 and counts its place from 1: "ab", a tab and "c" give code
        // 9 at position 3. The cast matters where char is signed, as bytes from 128 up would be
        // negative and pass for control characters.
        std::size_t at = 0;
        while (at < value.size() && static_cast<unsigned char>(value[at]) >= 32) ++at;
        const int code = at < value.size() ? static_cast<unsigned char>(value[at]) : 0;
        return msg::fill(msg::kControlCharacter, {std::to_string(code), std::to_string(at + 1)});
    }
    std::string_view pattern = msg::kNotANumber;
    switch (r.parse) {
        case values::ParseProblem::OutOfRange:
            pattern = msg::kOutOfRange;
            break;
        case values::ParseProblem::TooManyDecimals:
            pattern = msg::kTooManyDecimals;
            break;
        case values::ParseProblem::NotADate:
            pattern = msg::kNotADate;
            break;
        case values::ParseProblem::NotATime:
            pattern = msg::kNotATime;
            break;
        case values::ParseProblem::NotATimestamp:
            pattern = msg::kNotATimestamp;
            break;
        case values::ParseProblem::NotABoolean:
            pattern = msg::kNotABoolean;
            break;
        case values::ParseProblem::DesignatorNotExpected:
            pattern = msg::kDesignatorNotExpected;
            break;
        case values::ParseProblem::DesignatorMissing:
            pattern = msg::kDesignatorMissing;
            break;
        default:
            break;
    }
    return msg::fill(pattern, {shown(value)});
}

std::string_view orderText(values::DateOrder order) {
    switch (order) {
        case values::DateOrder::MonthDayYear:
            return msg::kOrderMdy;
        case values::DateOrder::YearMonthDay:
            return msg::kOrderYmd;
        case values::DateOrder::DayMonthYear:
            break;
    }
    return msg::kOrderDmy;
}

// A value refused that the other usual region would read: the file was most likely written
// with its formats, and the user is told which. Empty when it would not read either. The
// field may be written over: the row is refused anyway.
std::string otherRegionHint(const db::StoreResult& r, std::string_view value, const db::Field& f,
                            unsigned char* buffer, const values::RegionalFormats& formats) {
    using values::ParseProblem;
    // A length, a control character or a boolean has nothing to do with the region, so no second
    // try is made.
    if (r.problem != db::StoreProblem::Parse || r.parse == ParseProblem::ControlCharacter ||
        r.parse == ParseProblem::NotABoolean)
        return {};
    const values::RegionalFormats other = formats.decimalSeparator == "."
                                              ? values::RegionalFormats::brazilian()
                                              : values::RegionalFormats::unitedStates();
    if (!db::storeText(f, buffer, value, other)) return {};
    const bool number = r.parse == ParseProblem::NotANumber ||
                        r.parse == ParseProblem::OutOfRange ||
                        r.parse == ParseProblem::TooManyDecimals;
    // The hint names what differs between the two formats for this kind of value: the separator
    // for numbers, the order of day, month and year for dates, and the way times are written when
    // the order is the same.
    if (number && other.decimalSeparator != formats.decimalSeparator)
        return std::string(other.decimalSeparator == "." ? msg::kSeemsDecimalPoint
                                                         : msg::kSeemsDecimalComma);
    if (!number && other.dateOrder != formats.dateOrder)
        return msg::fill(msg::kSeemsDates,
                         {orderText(other.dateOrder), orderText(formats.dateOrder)});
    if (!number) return std::string(msg::kSeemsOtherTimes);
    return {};
}

// A fixed four bytes in the machine's byte order. Put before a part, they keep the borders between
// parts in the digest: without them "ab", "c" and "a", "bc" would hash alike.
void appendLength(std::string& out, std::size_t n) {
    const auto v = static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
    char bytes[4];
    std::memcpy(bytes, &v, 4);
    out.append(bytes, 4);
}

}  // namespace

// The plain case: column k goes to parameter k. A negative entry, which this map has none of,
// marks a column the statement does not take.
ParamMap ParamMap::all(const ImportPlan& plan) {
    ParamMap m;
    m.count = plan.columns.size();
    for (std::size_t k = 0; k < m.count; ++k) m.param.push_back(static_cast<int>(k));
    return m;
}

// ---- RowDigester

namespace {

bool isBreak(char c) {
    return c == '\r' || c == '\n';
}

// Bytes on their way into a digest: gathered, and handed over in large pieces.
class Gather {
  public:
    explicit Gather(Hasher::Stream& h, std::string& buffer) : h_(h), buffer_(buffer) {
        buffer_.clear();
    }
    // What is still gathered reaches the stream only here, which is why the callers close the
    // Gather's block before they call finish() on the stream.
    ~Gather() { flush(); }
    void add(std::string_view bytes) {
        // A piece over 64 KiB skips the buffer, after a flush that keeps the bytes in order.
        // Smaller ones are gathered, so the buffer stays within 128 KiB: at most 64 before and 64
        // added.
        if (bytes.size() > kPiece) {
            flush();
            h_.add(bytes);
            return;
        }
        buffer_.append(bytes);
        if (buffer_.size() > kPiece) flush();
    }
    void length(std::size_t n) {
        const auto v = static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
        char bytes[4];
        std::memcpy(bytes, &v, 4);
        add(std::string_view(bytes, 4));
    }
    void flush() {
        h_.add(buffer_);
        buffer_.clear();
    }

  private:
    static constexpr std::size_t kPiece = 64 * 1024;
    Hasher::Stream& h_;
    std::string& buffer_;
};

// The value's text as the export writes it, into the digest, without a copy of a long one:
// bytes of code 32 or less trimmed at both ends, each line break (CR LF, lone CR, lone LF) one
// space.
void addValue(Gather& h, std::optional<std::string_view> value) {
    // Null and a value that trims to nothing both come out as length 0, so the two do not count as
    // a difference.
    if (!value) {
        h.length(0);
        return;
    }
    std::string_view t = tablefile::trimmed(*value);
    if (t.find(tablefile::kDelimiter) != std::string_view::npos ||
        t.find(tablefile::kCtrlZ) != std::string_view::npos) {
        // Text the file could not carry: it never equals a line.
        h.add("\xff");
        h.length(t.size());
        h.add(t);
        return;
    }
    const bool breaks = t.find_first_of("\r\n") != std::string_view::npos;
    if (!breaks) {
        h.length(t.size());
        h.add(t);
        return;
    }
    // The length goes in ahead of the bytes, so it is counted first with each break as one: "a",
    // CR, LF, "b" is 4 bytes and counts 3.
    std::size_t length = 0;
    for (std::size_t i = 0; i < t.size(); ++i, ++length)
        if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    h.length(length);
    std::size_t from = 0;
    // The pieces between breaks go in as they stand, with a blank for each break; the example
    // above gives "a", " ", "b", the same digest as the text "a b".
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (!isBreak(t[i])) continue;
        h.add(t.substr(from, i - from));
        h.add(" ");
        if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
        from = i + 1;
    }
    h.add(t.substr(from));
}

// A binary value into the digest: its bytes exactly, as the file now carries them; a CHAR's
// zero bytes at its end are its padding, which the file's text of the value does not hold.
void addBinary(Gather& h, std::optional<std::string_view> value, bool padded) {
    std::string_view t = value.value_or(std::string_view{});
    if (padded)
        while (!t.empty() && t.back() == '\0') t.remove_suffix(1);
    h.length(t.size());
    h.add(t);
}

}  // namespace

bool trimmedKey(const db::ColumnInfo& c) {
    return c.text && !c.binary;
}

RowDigester::RowDigester(const ImportPlan& plan, Hasher hasher) : plan_(plan), hasher_(hasher) {}

// Adds one key part in a form that cannot be confused with another: a 0 byte alone for null, or a
// 1 byte, the length and the bytes. So '001' becomes 1, then 3 in four bytes, then "001", and an
// empty text still differs from null.
void RowDigester::appendKeyPart(std::optional<std::string_view> text, bool isText) {
    if (!text) {
        scratch_ += '\0';
        return;
    }
    // A text key as the export writes it: '  001' and '001<TAB>' are the file's '001'. The
    // database ignores trailing blanks alike, and a binary key's trailing zero bytes (the pad of
    // OCTETS), which no other key's text ends with.
    std::string_view t = isText ? tablefile::trimmed(*text) : *text;
    if (!isText)
        while (!t.empty() && t.back() == '\0') t.remove_suffix(1);
    scratch_ += '\1';
    appendLength(scratch_, t.size());
    scratch_.append(t);
}

// Hashes the key parts in the order of plan_.key. referenceOf() builds its bytes the same way, so
// a reference and the key it names give equal digests.
Digest RowDigester::keyOf(std::span<const std::optional<std::string_view>> texts) {
    scratch_.clear();
    for (std::size_t k : plan_.key) appendKeyPart(texts[k], trimmedKey(plan_.columns[k]));
    return hasher_.of(scratch_);
}

RowDigests RowDigester::of(std::span<const std::optional<std::string_view>> texts) {
    if (plan_.link) {
        // The digests the server would make of these values.
        groupDigests_.clear();
        // The group digests go into the row's digest in this order, so a caller that passes its
        // own to the other of() must keep to it.
        for (const DigestGroup& g : plan_.link->groups) {
            groupBytes(g, texts, group_);
            groupDigest(*plan_.link, group_, groupDigests_);
        }
        return of(texts, groupDigests_);
    }
    RowDigests d;
    d.key = keyOf(texts);
    Hasher::Stream values(hasher_);
    {
        Gather gather(values, scratch_);
        for (std::size_t k = 0; k < plan_.columns.size(); ++k) {
            if (!plan_.isCarried(k)) continue;
            if (plan_.columns[k].binary)
                addBinary(gather, texts[k], plan_.columns[k].fixed);
            else
                addValue(gather, texts[k]);
        }
    }
    d.values = values.finish().lo;
    return d;
}

// Here group digests stand in for the texts of the digested columns. Needs plan_.link, which is
// read without a test. The other carried columns go in first and the groups follow, 8 bytes each;
// the of() above ends here too when there is a link, so both ways agree on the same row.
RowDigests RowDigester::of(std::span<const std::optional<std::string_view>> texts,
                           std::span<const std::uint64_t> groups) {
    RowDigests d;
    d.key = keyOf(texts);
    Hasher::Stream values(hasher_);
    {
        Gather gather(values, scratch_);
        for (std::size_t k = 0; k < plan_.columns.size(); ++k) {
            if (!plan_.isCarried(k) || plan_.link->digested[k]) continue;
            if (plan_.columns[k].binary)
                addBinary(gather, texts[k], plan_.columns[k].fixed);
            else
                addValue(gather, texts[k]);
        }
        for (const std::uint64_t g : groups) {
            char bytes[sizeof g];
            std::memcpy(bytes, &g, sizeof g);
            gather.add(std::string_view(bytes, sizeof g));
        }
    }
    d.values = values.finish().lo;
    return d;
}

// The digest of one value alone, under addValue()'s rules for trimming and line breaks.
std::uint64_t RowDigester::imageOf(std::optional<std::string_view> text) {
    Hasher::Stream image(hasher_);
    {
        Gather gather(image, scratch_);
        addValue(gather, text);
    }
    return image.finish().lo;
}

// The key digest this row refers to, or nothing when one referring column is null, since SQL then
// takes the row to refer to none. ref.columns[i] stands opposite plan_.key[i].
std::optional<Digest> RowDigester::referenceOf(
    const SelfReference& ref, std::span<const std::optional<std::string_view>> texts) {
    scratch_.clear();
    for (std::size_t i = 0; i < ref.columns.size(); ++i) {
        const std::size_t k = ref.columns[i];
        if (!texts[k]) return std::nullopt;
        // The referring column's text is compared as the key's would be.
        appendKeyPart(texts[k], trimmedKey(plan_.columns[plan_.key[i]]));
    }
    return hasher_.of(scratch_);
}

// The same for a key described from outside this plan: keyIsText[i] says how its i-th part is
// trimmed, and hasher must be the one its key digests were made with, or nothing would match.
std::optional<Digest> RowDigester::referenceOf(
    const std::vector<std::size_t>& columns, const std::vector<bool>& keyIsText,
    const Hasher& hasher, std::span<const std::optional<std::string_view>> texts) {
    scratch_.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!texts[columns[i]]) return std::nullopt;
        appendKeyPart(texts[columns[i]], keyIsText[i]);
    }
    return hasher.of(scratch_);
}

// ---- RowConverter

RowConverter::RowConverter(const ImportPlan& plan, const values::RegionalFormats& formats,
                           tablefile::Encoding encoding)
    : plan_(plan),
      formats_(formats),
      encoding_(encoding),
      found_(plan.columns.size(), Undecided),
      untold_(plan.columns.size(), 0),
      converted_(plan.columns.size()),
      usesConverted_(plan.columns.size(), 0),
      sourceOf_(plan.columns.size(), -1) {
    // Turns the plan's map round, from field to column into column to field: with three columns, a
    // target of {1, -1, 2} gives a sourceOf_ of {-1, 0, 2}. A column left at -1 has no field in
    // the file.
    for (std::size_t i = 0; i < plan.target.size(); ++i)
        if (plan.target[i] >= 0)
            sourceOf_[static_cast<std::size_t>(plan.target[i])] = static_cast<int>(i);
    texts_.resize(plan.columns.size());
    ends_.resize(plan.columns.size());
}

// Converts one line into the parameters from first on, one column after another. A value that is
// refused throws BadValue with the line, the column and the reason, and the buffer is then only
// partly written. With a profile, BLOBs are measured for their greatest length and not stored.
void RowConverter::convert(std::string_view line, std::uint64_t lineNo, db::Statement& st,
                           std::size_t first, const ParamMap& map, FileProfile* profile) {
    tablefile::splitLine(line, plan_.target.size(), values_);
    for (std::size_t a = 0; a < plan_.arrayFields.size(); ++a)
        if (values_[plan_.arrayFields[a]])
            throw BadValue(
                msg::fill(msg::kBadValue, {plan_.fileName, std::to_string(lineNo),
                                           plan_.arrayNames[a], msg::kArrayTakesNoValue}),
                lineNo, plan_.arrayNames[a]);
    const std::vector<db::Field>& params = st.params();
    unsigned char* buffer = st.buffer();
    for (std::size_t k = 0; k < plan_.columns.size(); ++k) {
        const int p = map.param[k];
        if (p < 0) continue;
        const db::Field& f = params[first + static_cast<std::size_t>(p)];
        // Null first, whatever comes: the buffer may still hold an earlier row, and a column left
        // at one of the continues below would otherwise keep that row's value.
        db::setNull(f, buffer, true);
        const db::ColumnInfo& column = plan_.columns[k];
        const int source = sourceOf_[k];
        std::optional<std::string_view> value =
            source >= 0 ? values_[static_cast<std::size_t>(source)] : std::nullopt;
        if (!value && plan_.absentValue[k]) value = *plan_.absentValue[k];
        // Cleared for each line, or texts() would take the conversion of an earlier one.
        usesConverted_[k] = 0;
        // Null stays null, except in a text column that is NOT NULL: there the missing value is
        // stored as empty text.
        if (!value && !(column.notNull && column.text)) continue;
        std::string_view v = value.value_or(std::string_view{});
        if (column.binary) {
            if (tablefile::binaryBytes(v, column.fixed, converted_[k])) {
                v = converted_[k];
                usesConverted_[k] = 1;
            }
        } else if (column.text && f.type != db::FieldType::BinaryBlob) {
            v = textFor(k, v, f, lineNo);
        }
        if (f.isBlob()) {
            if (profile)
                profile->longestBlob[k] = std::max(profile->longestBlob[k], v.size());
            else
                st.storeBlob(f, v);
            continue;
        }
        const db::StoreResult r = db::storeText(f, buffer, v, formats_);
        if (!r) {
            std::string problem = problemText(r, v, f);
            if (const std::string hint = otherRegionHint(r, v, f, buffer, formats_); !hint.empty())
                problem += ' ' + hint;
            throw BadValue(msg::fill(msg::kBadValue, {plan_.fileName, std::to_string(lineNo),
                                                      column.name, problem}),
                           lineNo, column.name);
        }
    }
}

void RowConverter::store(std::span<const std::optional<std::string>> texts, db::Statement& st,
                         std::size_t first, const ParamMap& map) {
    const std::vector<db::Field>& params = st.params();
    unsigned char* buffer = st.buffer();
    for (std::size_t k = 0; k < plan_.columns.size(); ++k) {
        const int p = map.param[k];
        if (p < 0) continue;
        const db::Field& f = params[first + static_cast<std::size_t>(p)];
        db::setNull(f, buffer, true);
        if (!texts[k]) continue;
        if (f.isBlob()) {
            st.storeBlob(f, *texts[k]);
        } else if (!db::storeText(f, buffer, *texts[k], formats_)) {
            // The table's own text of its own value: it always converts back.
            throw Error(msg::fill(msg::kImportFailed, {plan_.fileName, *texts[k]}));
        }
    }
}

// Sets only the parameters of the key: key[i] belongs to column plan_.key[i]. Other parameters
// keep what they hold, as do those past the end of a shorter key.
void RowConverter::storeKey(std::span<const std::optional<std::string>> key, db::Statement& st,
                            std::size_t first, const ParamMap& map) {
    const std::vector<db::Field>& params = st.params();
    unsigned char* buffer = st.buffer();
    for (std::size_t i = 0; i < plan_.key.size() && i < key.size(); ++i) {
        const int p = map.param[plan_.key[i]];
        if (p < 0) continue;
        const db::Field& f = params[first + static_cast<std::size_t>(p)];
        db::setNull(f, buffer, true);
        if (key[i] && !db::storeText(f, buffer, *key[i], formats_))
            throw Error(msg::fill(msg::kImportFailed, {plan_.fileName, *key[i]}));
    }
}

// Reads a converted row back from the statement's buffer, so numbers and dates come out in one
// spelling however the file wrote them. The views rest on text_, values_ and converted_, and the
// next call of texts() or convert() ends them.
std::span<const std::optional<std::string_view>> RowConverter::texts(const db::Statement& st,
                                                                     std::size_t first,
                                                                     const ParamMap& map) {
    const std::vector<db::Field>& params = st.params();
    const unsigned char* buffer = st.buffer();
    text_.clear();
    // Texts go into one buffer first; views are taken once it no longer grows.
    for (std::size_t k = 0; k < plan_.columns.size(); ++k) {
        texts_[k].reset();
        ends_[k] = std::string::npos;
        const int p = map.param[k];
        if (p < 0) continue;
        const db::Field& f = params[first + static_cast<std::size_t>(p)];
        // A BLOB's content is not read from the buffer but taken from where convert() had it: the
        // field, or else the absent value, with converted bytes going before both.
        if (f.isBlob()) {
            const int source = sourceOf_[k];
            std::optional<std::string_view> v =
                source >= 0 ? values_[static_cast<std::size_t>(source)] : std::nullopt;
            if (!v && plan_.absentValue[k]) v = *plan_.absentValue[k];
            if (usesConverted_[k]) v = converted_[k];
            texts_[k] = v;
        } else if (!db::isNull(f, buffer)) {
            db::appendText(text_, f, buffer, formats_);
            ends_[k] = text_.size();
        }
    }
    // Each piece runs from the last one's end to its own: "12" and "abc" make text_ "12abc" with
    // ends 2 and 5, so the views are 0 to 2 and 2 to 5.
    std::size_t start = 0;
    for (std::size_t k = 0; k < plan_.columns.size(); ++k) {
        if (ends_[k] == std::string::npos) continue;
        texts_[k] = std::string_view(text_).substr(start, ends_[k] - start);
        start = ends_[k];
    }
    return texts_;
}

// Gives the value in the column's character set, as v itself or as converted_[k]. Pure ASCII
// returns at once and leaves found_ alone, so a column that held nothing else stays Undecided.
std::string_view RowConverter::textFor(std::size_t k, std::string_view v, const db::Field& f,
                                       std::uint64_t lineNo) {
    if (allAscii(v)) return v;
    const CharsetTarget target = charsetTarget(f.charSet);
    const std::string& column = plan_.columns[k].name;
    auto refuse = [&](const std::string& why) {
        return BadValue(
            msg::fill(msg::kBadValue, {plan_.fileName, std::to_string(lineNo), column, why}),
            lineNo, column);
    };
    if (encoding_ == tablefile::Encoding::Bytes) {
        // Without a mark, each column's values decide: the first one a single-byte column takes.
        // A column of NONE takes the bytes whatever they are; whether they look like UTF-8 is
        // only said. A Unicode column's text that is no UTF-8 is of one byte a character (a
        // file saved as ANSI): its bytes are not the column's text.
        const bool utf8 = validUtf8(v);
        if (target == CharsetTarget::AsIs) {
            if (untoldCharset(f.charSet)) {
                untold_[k] = 1;
                found_[k] |= utf8 ? Utf8 : Bytes;
            } else if (!utf8) {
                throw refuse(std::string(msg::kSingleByteIntoUtf8));
            }
            return v;
        }
        // The first value beyond ASCII settles the column. If C3 A9 came first, a later lone E9 is
        // refused below as no UTF-8; if E9 came first, a later C3 A9 goes in as the two bytes it
        // is.
        if (found_[k] == Undecided) found_[k] = utf8 ? Utf8 : Bytes;
        if (found_[k] == Bytes) return v;
    }
    // Reached by files with a mark and by columns settled as UTF-8. Text from a UTF-16 file is
    // tested as UTF-8 too, since that is the form it has here.
    if (!validUtf8(v)) throw refuse(std::string(msg::kNotUtf8Value));
    switch (target) {
        case CharsetTarget::AsIs:
            if (untoldCharset(f.charSet)) {
                untold_[k] = 1;
                found_[k] |= Utf8;
            }
            return v;
        case CharsetTarget::Unsupported:
            throw refuse(msg::fill(msg::kCharsetNotConverted,
                                   {encoding_ == tablefile::Encoding::Utf16Le ||
                                            encoding_ == tablefile::Encoding::Utf16Be
                                        ? "UTF-16"
                                        : "UTF-8",
                                    std::to_string(f.charSet & 0xFF)}));
        default:
            break;
    }
    char32_t bad = 0;
    // One character the set lacks refuses the whole value; bad then holds it, and the message
    // shows it with its code point.
    if (!fromUtf8(v, target, converted_[k], bad)) {
        std::string shown;
        text::appendUtf8(shown, bad);
        const std::string_view name = target == CharsetTarget::Win1252  ? "WIN1252"
                                      : target == CharsetTarget::Latin1 ? "ISO8859_1"
                                                                        : "ASCII";
        throw refuse(msg::fill(msg::kCharNotInCharset, {shown, codePoint(bad), name}));
    }
    usesConverted_[k] = 1;
    return converted_[k];
}

// A mark settles the answer. Without one, a single column read as UTF-8 is enough for Utf8, but
// those flagged in untold_ do not count; a file of pure ASCII is Bytes.
ReadAs RowConverter::readAs() const {
    switch (encoding_) {
        case tablefile::Encoding::Utf8Mark:
            return ReadAs::Utf8Mark;
        case tablefile::Encoding::Utf16Le:
        case tablefile::Encoding::Utf16Be:
            return ReadAs::Utf16;
        case tablefile::Encoding::Bytes:
            break;
    }
    for (std::size_t k = 0; k < found_.size(); ++k)
        if (found_[k] == Utf8 && !untold_[k]) return ReadAs::Utf8;
    return ReadAs::Bytes;
}

namespace {

enum class Held { Ascii, Utf8, SingleByte };

// What the table's column holds: its first value beyond ASCII is UTF-8, or is not (text of one
// byte a character), or there is none.
Held heldIn(db::Transaction& tra, const std::string& table, const std::string& column) {
    // Only the first value beyond ASCII matters, so the reading stops there; a column of pure
    // ASCII is read to its end.
    db::Cursor rows(tra, "select " + db::quoteIdentifier(column) + " from " +
                             db::quoteIdentifier(table) + " where " + db::quoteIdentifier(column) +
                             " is not null");
    const bool blob = rows.fields().at(0).isBlob();
    std::string value;
    while (rows.fetch()) {
        if (blob) {
            rows.readBlob(rows.fields()[0], value);
        } else {
            value = rows.text(0).value_or(std::string());
        }
        if (!allAscii(value)) return validUtf8(value) ? Held::Utf8 : Held::SingleByte;
    }
    return Held::Ascii;
}

}  // namespace

// Puts together what the user is told of the file's encoding: up to four sentences with a blank
// between, or an empty text when there is nothing to say. Call it after the conversion, as found_
// and untold_ must be filled; it may query the table once for each column in untold_.
std::string RowConverter::readNote(db::Transaction& tra) const {
    std::string note;
    const auto add = [&note](const std::string& s) { note += (note.empty() ? "" : " ") + s; };
    // A file without a mark: the single-byte columns read as UTF-8, and those read as bytes.
    std::vector<std::string> asUtf8, asBytes;
    // Columns that met only ASCII go in neither list, so the file is called UTF-8 throughout when
    // no column was read as bytes.
    if (encoding_ == tablefile::Encoding::Bytes)
        for (std::size_t k = 0; k < found_.size(); ++k)
            if (!untold_[k] && found_[k] != Undecided)
                (found_[k] == Utf8 ? asUtf8 : asBytes).push_back(plan_.columns[k].name);
    switch (readAs()) {
        case ReadAs::Utf8Mark:
            add(msg::fill(msg::kReadAsUtf8Mark, {plan_.fileName}));
            break;
        case ReadAs::Utf8:
            if (asBytes.empty())
                add(msg::fill(msg::kReadAsUtf8, {plan_.fileName}));
            else
                add(msg::fill(msg::kReadAsUtf8Columns,
                              {plan_.fileName, msg::listed(asUtf8), msg::listed(asBytes)}));
            break;
        case ReadAs::Utf16:
            add(msg::fill(msg::kReadAsUtf16, {plan_.fileName}));
            break;
        case ReadAs::Bytes:
            break;
    }
    // Columns of NONE, each by what the file gave it and what the table holds there.
    std::vector<std::string> utf8Differ, bytesDiffer, others;
    for (std::size_t k = 0; k < found_.size(); ++k) {
        const std::string& c = plan_.columns[k].name;
        if (!untold_[k]) continue;
        // UTF-8 where the table holds single-byte text is a difference, as are bytes where it
        // holds UTF-8. Other UTF-8 columns are merely listed, and bytes that meet single-byte or
        // ASCII text need no word.
        if (found_[k] == Utf8) {
            (heldIn(tra, plan_.table, c) == Held::SingleByte ? utf8Differ : others).push_back(c);
        } else if (found_[k] == Bytes && heldIn(tra, plan_.table, c) == Held::Utf8) {
            bytesDiffer.push_back(c);
        }
    }
    if (!utf8Differ.empty())
        add(msg::fill(msg::kUntoldDiffers, {plan_.fileName, msg::listed(utf8Differ)}));
    if (!bytesDiffer.empty())
        add(msg::fill(msg::kUntoldDiffersBytes, {plan_.fileName, msg::listed(bytesDiffer)}));
    // Left out when the file as a whole was read as bytes, for then the note has no opening
    // sentence on the encoding either.
    if (!others.empty() && readAs() != ReadAs::Bytes)
        add(msg::fill(msg::kUntoldColumns, {msg::listed(others)}));
    return note;
}

// True when one part of the key is null. Each key column needs a parameter in map, as there is no
// test for a negative entry.
bool RowConverter::keyIsNull(const db::Statement& st, std::size_t first,
                             const ParamMap& map) const {
    for (std::size_t k : plan_.key)
        if (db::isNull(st.params()[first + static_cast<std::size_t>(map.param[k])], st.buffer()))
            return true;
    return false;
}

// Names the row for a message, such as "ID = 5, CODE = null", from the converted values in the
// buffer. The map must cover the whole key, as in keyIsNull().
std::string RowConverter::keyText(const db::Statement& st, std::size_t first,
                                  const ParamMap& map) const {
    std::string out;
    for (std::size_t k : plan_.key) {
        const db::Field& f = st.params()[first + static_cast<std::size_t>(map.param[k])];
        const unsigned char* buffer = st.buffer();
        out += (out.empty() ? "" : ", ") + plan_.columns[k].name + " = ";
        if (db::isNull(f, buffer))
            out += "null";
        else
            db::appendText(out, f, buffer, formats_);
    }
    return out;
}

// ---- Passes over the file

namespace {

FileRefused lineTooLong(const ImportPlan& plan, const tablefile::LineTooLong& e) {
    if (e.limit != 0)
        return FileRefused(msg::fill(msg::kLineOverLimit, {plan.fileName, std::to_string(e.line),
                                                           std::to_string(e.limit), plan.table}));
    return FileRefused(msg::fill(
        msg::kLineTooLong, {plan.fileName, std::to_string(e.line), std::to_string(e.length)}));
}

// Asked before each chunk the reader takes, at most every few tens of milliseconds: a cancel
// is heard inside one long line too.
tablefile::LineReader::KeepGoing keepGoing(const Progress& progress, Stage stage,
                                           const std::uint64_t& rows) {
    // Without a watcher the reader gets an empty function. The one made below refers to progress
    // and rows, so both must outlive the reader.
    if (!progress) return {};
    // Held by a shared pointer, so that copies of the function share one clock reading and the
    // rate holds for them together.
    auto last = std::make_shared<std::chrono::steady_clock::time_point>();
    return [&progress, stage, &rows, last] {
        const auto now = std::chrono::steady_clock::now();
        if (now - *last < std::chrono::milliseconds(20)) return true;
        *last = now;
        return progress(stage, rows) || !cancellable(stage);
    };
}

FileError readFailed(const tablefile::ReadError& e) {
    return FileError(msg::fill(msg::kReadFailed, {platform::utf8FromPath(e.path), e.reason}),
                     e.path);
}

}  // namespace

// Runs one pass over the file's data lines, calling perLine with each line, its number and its
// offset. A first pass has no expected and reports a bad shape as FileRefused; a later one gets an
// earlier PassCheck and reports the same as FileChanged. The digests can be compared only at the
// end, so perLine has already acted on the lines when that last check fails, and the caller has to
// undo it.
PassCheck forEachDataLine(
    tablefile::FileSource& file, const ImportPlan& plan, const Hasher& hasher, Stage stage,
    const Progress& progress,
    const std::function<void(std::string_view, std::uint64_t, std::uint64_t)>& perLine,
    const PassCheck* expected) {
    const std::string cancelled(msg::kCancelledImport);
    const std::string changed = msg::fill(msg::kFileChanged, {plan.fileName});
    ProgressGate gate(progress, stage);
    PassCheck pass;
    Hasher::Stream bytes(hasher);
    try {
        file.rewind();
        tablefile::LineReader reader(file, plan.longestLine, keepGoing(progress, stage, pass.rows));
        if (!tablefile::readHead(reader))
            throw FileRefused(msg::fill(msg::kNotATableFile, {plan.fileName}));
        std::string line;
        // An empty line counts only when a line follows it: editors leave some at the end.
        std::uint64_t emptyLine = 0;
        const std::string fields = std::to_string(plan.fields);
        while (reader.next(line)) {
            if (line.empty()) {
                if (emptyLine == 0) emptyLine = reader.lineNumber();
                continue;
            }
            if (emptyLine != 0) {
                if (expected) throw FileChanged(changed);
                throw FileRefused(
                    msg::fill(msg::kWrongFieldCount,
                              {plan.fileName, std::to_string(emptyLine), "0", fields}));
            }
            if (const std::size_t n = tablefile::countFields(line); n != plan.fields) {
                if (expected) throw FileChanged(changed);
                throw FileRefused(msg::fill(msg::kWrongFieldCount,
                                            {plan.fileName, std::to_string(reader.lineNumber()),
                                             std::to_string(n), fields}));
            }
            // Stops a grown file before its extra line reaches perLine.
            if (expected && pass.rows == expected->rows) throw FileChanged(changed);
            bytes.add(line);
            // The line's end goes in too, or "ab", "c" and "a", "bc" would digest alike.
            bytes.add(std::string_view("\n", 1));
            perLine(line, reader.lineNumber(), reader.lineOffset());
            if (!gate.row(++pass.rows)) throw Cancelled(cancelled);
        }
    } catch (const tablefile::LineTooLong& e) {
        if (expected) throw FileChanged(changed);
        throw lineTooLong(plan, e);
    } catch (const tablefile::ReadError& e) {
        throw readFailed(e);
    } catch (const tablefile::ReadStopped&) {
        throw Cancelled(cancelled);
    }
    pass.bytes = bytes.finish();
    // More rows were stopped above; this finds fewer rows, or as many with other bytes.
    if (expected && (pass.rows != expected->rows || !(pass.bytes == expected->bytes)))
        throw FileChanged(changed);
    // Reports the final count regardless of the gate's rate; a cancel is still heard here.
    if (!gate.finish(pass.rows)) throw Cancelled(cancelled);
    return pass;
}

LineAt::LineAt(tablefile::FileSource& file, const ImportPlan& plan)
    : reader_(file, plan.longestLine), plan_(plan) {}

// Reads again one line whose offset and number a pass gave to perLine. A missing line, a wrong
// number of fields or an overlong line means the file changed since. The view points into line_
// and lasts until the next read().
std::string_view LineAt::read(std::uint64_t offset, std::uint64_t lineNo) {
    try {
        reader_.seek(offset, lineNo);
        if (!reader_.next(line_) || tablefile::countFields(line_) != plan_.fields)
            throw FileChanged(msg::fill(msg::kFileChanged, {plan_.fileName}));
    } catch (const tablefile::LineTooLong&) {
        throw FileChanged(msg::fill(msg::kFileChanged, {plan_.fileName}));
    } catch (const tablefile::ReadError& e) {
        throw readFailed(e);
    }
    return line_;
}

}  // namespace transfer
