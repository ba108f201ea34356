/*
 * Turns the bytes of a Firebird message into text and text back into those bytes, one field at a
 * time, with the Field giving the type, the offsets and the length. Reading asks isNull first and
 * then appendText, which picks a formatter by type; rowTexts does so for several fields of a row
 * into one shared buffer. Writing goes through storeText, which parses, writes the value and
 * clears the null flag last, so a refused text leaves the message as it was. Types that travel as
 * text take a path of their own, carriedText and storeCarried. No state is kept here: the caller
 * owns the row and must pass its start, as the offsets count from there.
 */
#include "db/Fields.h"

#include <ibase.h>

#include <cstring>

namespace db {

namespace {

// Copies instead of casting the pointer: the buffer is plain bytes, and reading a wider type
// through a cast breaks the language's alignment and aliasing rules.
template <class T>
T load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// T alone decides how many bytes are written, so callers cast or name it to match the field: eight
// bytes put into a SMALLINT would overwrite the six that follow it.
template <class T>
void put(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Meant for the three integer types alone; the default stands for BigInt.
int bitsOf(FieldType t) {
    switch (t) {
        case FieldType::SmallInt:
            return 16;
        case FieldType::Integer:
            return 32;
        default:
            return 64;
    }
}

// None becomes the default StoreResult, the same value storeText returns on success.
StoreResult parsed(values::ParseProblem p) {
    if (p == values::ParseProblem::None) return {};
    return {StoreProblem::Parse, p};
}

// The text a Firebird 4 type travels as (a VARCHAR, or CHAR padded with blanks).
std::string_view carriedText(const Field& f, const unsigned char* p) {
    // A VARCHAR starts with its length in two bytes, the text after them. Either way the view
    // points into the row, so it must be used before the row is overwritten.
    if (f.fbType == SQL_VARYING)
        return {reinterpret_cast<const char*>(p + 2), load<std::uint16_t>(p)};
    // A CHAR has no length of its own: in a field of 8 bytes "12.5" arrives with four blanks
    // behind it, which are cut off here.
    std::string_view t(reinterpret_cast<const char*>(p), f.length);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

// Both refusals, a failed parse and a text longer than the field, come before the first byte is
// written.
StoreResult storeCarried(const Field& f, unsigned char* p, const values::Parsed<std::string>& r) {
    if (!r.ok()) return parsed(r.problem);
    const std::string& text = r.value;
    if (text.size() > f.length) return {StoreProblem::TooLong, values::ParseProblem::None};
    if (f.fbType == SQL_VARYING) {
        put<std::uint16_t>(p, static_cast<std::uint16_t>(text.size()));
        if (!text.empty()) std::memcpy(p + 2, text.data(), text.size());
    } else {
        if (!text.empty()) std::memcpy(p, text.data(), text.size());
        // The length check above keeps this subtraction from wrapping below zero. The blanks also
        // cover what an earlier, longer value left in a reused buffer.
        std::memset(p + text.size(), ' ', f.length - text.size());
    }
    return {};
}

}  // namespace

bool isArray(const Field& f) {
    return f.fbType == SQL_ARRAY;
}

// The null flag is a 16-bit number apart from the value; anything but zero counts as null.
bool isNull(const Field& f, const unsigned char* row) {
    return load<std::int16_t>(row + f.nullOffset) != 0;
}

// Only the flag changes; the value's bytes stay, so after setting null they are stale and must not
// be read.
void setNull(const Field& f, unsigned char* row, bool null) {
    put<std::int16_t>(row + f.nullOffset, null ? -1 : 0);
}

// Appends to `out` without clearing it and does not look at the null flag: the caller checks
// isNull first, or stale bytes are formatted as a value. Blobs and unsupported types add nothing.
void appendText(std::string& out, const Field& f, const unsigned char* row,
                const values::RegionalFormats& rf) {
    const unsigned char* p = row + f.offset;
    switch (f.type) {
        case FieldType::Char:
            // The padding blanks of a CHAR are kept here, unlike in carriedText.
            out.append(reinterpret_cast<const char*>(p), f.length);
            break;
        case FieldType::VarChar:
            out.append(reinterpret_cast<const char*>(p + 2), load<std::uint16_t>(p));
            break;
        case FieldType::SmallInt:
            // The scale is a power of ten: 12345 with scale -2 stands for 123.45.
            values::appendScaled(out, load<std::int16_t>(p), f.scale, rf);
            break;
        case FieldType::Integer:
            values::appendScaled(out, load<std::int32_t>(p), f.scale, rf);
            break;
        case FieldType::BigInt:
            values::appendScaled(out, load<std::int64_t>(p), f.scale, rf);
            break;
        case FieldType::Float:
            values::appendFloat(out, load<float>(p), rf);
            break;
        case FieldType::Double:
            values::appendDouble(out, load<double>(p), rf);
            break;
        case FieldType::Date:
            values::appendDate(out, load<std::int32_t>(p), rf);
            break;
        case FieldType::Time:
            values::appendTime(out, load<std::uint32_t>(p), rf);
            break;
        case FieldType::Timestamp:
            // Two halves of four bytes, the date first and the time after it; storeText writes
            // them in the same order.
            values::appendTimestamp(out, load<std::int32_t>(p), load<std::uint32_t>(p + 4), rf);
            break;
        case FieldType::Boolean:
            values::appendBoolean(out, *p != 0);
            break;
        case FieldType::Int128:
        case FieldType::DecFloat:
            values::appendEngineNumber(out, carriedText(f, p), rf);
            break;
        case FieldType::TimeTz:
        case FieldType::TimestampTz: {
            const std::string_view t = carriedText(f, p);
            // A text of the engine's that is not what it should be is kept as it came.
            if (!values::appendZonedTime(out, t, f.type == FieldType::TimestampTz, rf)) out += t;
            break;
        }
        case FieldType::TextBlob:
        case FieldType::BinaryBlob:
        case FieldType::Unsupported:
            break;
    }
}

// Field i goes to views[at[i]], so `views` must already reach the highest index in `at`, and
// entries `at` does not name keep their old content. The views point into `buffer` and last until
// it is next changed.
void rowTexts(const std::vector<Field>& fields, const unsigned char* row,
              const std::vector<std::size_t>& at, const values::RegionalFormats& rf,
              std::string& buffer, std::vector<std::size_t>& ends,
              std::vector<std::optional<std::string_view>>& views) {
    buffer.clear();
    ends.resize(at.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
        // npos marks a null; an empty text instead ends where the one before it ended, so the two
        // stay distinct.
        ends[i] = std::string::npos;
        if (isNull(fields[i], row)) continue;
        appendText(buffer, fields[i], row, rf);
        ends[i] = buffer.size();
    }
    // Views into `buffer` once it no longer grows.
    std::size_t start = 0;
    // For "AB", null, "C" the buffer is "ABC" and the ends are 2, npos, 3: the views become 0 to
    // 2, none, and 2 to 3. A null added no bytes, so `start` stays put for it.
    for (std::size_t i = 0; i < at.size(); ++i) {
        views[at[i]].reset();
        if (ends[i] == std::string::npos) continue;
        views[at[i]] = std::string_view(buffer).substr(start, ends[i] - start);
        start = ends[i];
    }
}

// On success the value is written and the field is no longer null; an empty text is not turned
// into null here.
StoreResult storeText(const Field& f, unsigned char* row, std::string_view text,
                      const values::RegionalFormats& rf) {
    unsigned char* p = row + f.offset;
    switch (f.type) {
        case FieldType::Char:
        case FieldType::VarChar: {
            // Parameters are described as VARCHAR; a CHAR result buffer is padded.
            if (text.size() > f.length) return {StoreProblem::TooLong, values::ParseProblem::None};
            // An empty text may have no bytes at all to copy from.
            if (f.fbType == SQL_VARYING) {
                put<std::uint16_t>(p, static_cast<std::uint16_t>(text.size()));
                if (!text.empty()) std::memcpy(p + 2, text.data(), text.size());
            } else {
                if (!text.empty()) std::memcpy(p, text.data(), text.size());
                std::memset(p + text.size(), ' ', f.length - text.size());
            }
            break;
        }
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::BigInt: {
            // With scale -2 the text 123.45 is stored as 12345.
            auto r = values::parseScaled(text, f.scale, bitsOf(f.type), rf);
            // The casts below do not check the range, so they rely on the parser having refused
            // what the width cannot hold: 40000 cast to 16 bits would become -25536.
            if (r.problem != values::ParseProblem::None) return parsed(r.problem);
            if (f.type == FieldType::SmallInt)
                put(p, static_cast<std::int16_t>(r.value));
            else if (f.type == FieldType::Integer)
                put(p, static_cast<std::int32_t>(r.value));
            else
                put(p, r.value);
            break;
        }
        case FieldType::Float: {
            auto r = values::parseFloat(text, rf);
            if (r.problem != values::ParseProblem::None) return parsed(r.problem);
            put(p, r.value);
            break;
        }
        case FieldType::Double: {
            auto r = values::parseDouble(text, rf);
            if (r.problem != values::ParseProblem::None) return parsed(r.problem);
            put(p, r.value);
            break;
        }
        case FieldType::Date: {
            auto r = values::parseDate(text, rf);
            if (r.problem != values::ParseProblem::None) return parsed(r.problem);
            put(p, r.value);
            break;
        }
        case FieldType::Time: {
            auto r = values::parseTime(text, rf);
            if (r.problem != values::ParseProblem::None) return parsed(r.problem);
            put(p, r.value);
            break;
        }
        case FieldType::Timestamp: {
            auto r = values::parseTimestamp(text, rf);
            if (r.problem != values::ParseProblem::None) return parsed(r.problem);
            put(p, r.value.date);
            put(p + 4, r.value.time);
            break;
        }
        case FieldType::Boolean: {
            auto r = values::parseBoolean(text);
            if (r.problem != values::ParseProblem::None) return parsed(r.problem);
            *p = r.value ? 1 : 0;
            break;
        }
        case FieldType::Int128:
            if (auto r = storeCarried(f, p, values::parseExactDecimal(text, f.scale, rf)); !r)
                return r;
            break;
        case FieldType::DecFloat:
            if (auto r = storeCarried(f, p, values::parseDecFloat(text, f.digits, rf)); !r)
                return r;
            break;
        case FieldType::TimeTz:
        case FieldType::TimestampTz: {
            const bool withDate = f.type == FieldType::TimestampTz;
            if (auto r = storeCarried(f, p, values::parseZonedTime(text, withDate, rf)); !r)
                return r;
            break;
        }
        case FieldType::TextBlob:
        case FieldType::BinaryBlob:
        case FieldType::Unsupported:
            // A message holds only a blob's id, not its content; Statement::storeBlob is the way
            // to fill such a parameter.
            return {StoreProblem::Unsupported, values::ParseProblem::None};
    }
    // Without this, a buffer reused after a null would still send null despite the new value.
    setNull(f, row, false);
    return {};
}

// The SQL type to declare for a value of this field; empty when there is none, which callers must
// check before building a statement with it.
std::string declaration(const Field& f) {
    auto num = [](unsigned v) { return std::to_string(v); };
    // In OCTETS one character is one byte, so the field's length in bytes can stand as the
    // declared length.
    std::string charset = " CHARACTER SET OCTETS";
    switch (f.type) {
        case FieldType::Char:
        case FieldType::VarChar:
            // Bytes, whatever the column's character set: the column converts on assignment.
            return "VARCHAR(" + num(f.length) + ")" + charset;
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::BigInt:
            if (f.scale == 0)
                return f.type == FieldType::SmallInt  ? "SMALLINT"
                       : f.type == FieldType::Integer ? "INTEGER"
                                                      : "BIGINT";
            // Scaled integers of every width get the same precision: a SMALLINT with scale -2
            // becomes NUMERIC(18,2). The scale must not be positive, or the negated value would
            // wrap in the cast.
            return "NUMERIC(18," + num(static_cast<unsigned>(-f.scale)) + ")";
        case FieldType::Float:
            return "FLOAT";
        case FieldType::Double:
            return "DOUBLE PRECISION";
        case FieldType::Date:
            return "DATE";
        case FieldType::Time:
            return "TIME";
        case FieldType::Timestamp:
            return "TIMESTAMP";
        case FieldType::Boolean:
            return "BOOLEAN";
        case FieldType::TextBlob:
            return "BLOB SUB_TYPE TEXT";
        case FieldType::BinaryBlob:
            return "BLOB SUB_TYPE BINARY";
        case FieldType::Int128:
            return f.scale == 0 ? "INT128"
                                : "NUMERIC(38," + num(static_cast<unsigned>(-f.scale)) + ")";
        case FieldType::DecFloat:
            return "DECFLOAT(" + num(f.digits) + ")";
        case FieldType::TimeTz:
            return "TIME WITH TIME ZONE";
        case FieldType::TimestampTz:
            return "TIMESTAMP WITH TIME ZONE";
        case FieldType::Unsupported:
            break;
    }
    return "";
}

}  // namespace db
