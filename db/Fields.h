#pragma once
// Field definitions of a statement's rows, and the one switch over Firebird's types that
// turns a field of a message buffer into text and text into a field.

#include "values/Regional.h"
#include "values/ValueText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

enum class FieldType {
    Char,
    VarChar,
    SmallInt,
    Integer,
    BigInt,
    Float,
    Double,
    Date,
    Time,
    Timestamp,
    Boolean,
    TextBlob,
    BinaryBlob,
    // Firebird 4's types, which the client of Firebird 3 cannot take: the attachment has the
    // server hand them over, and take them, as text (a VARCHAR in the message buffer), and these
    // say what the text is of.
    Int128,       // INT128, NUMERIC and DECIMAL of 19 to 38 digits; `scale` as for the others
    DecFloat,     // DECFLOAT(16) or DECFLOAT(34), `digits` says which
    TimeTz,       // TIME WITH TIME ZONE
    TimestampTz,  // TIMESTAMP WITH TIME ZONE
    Unsupported,  // arrays and anything newer than this layer knows
};

struct Field {
    std::string name;  // as the statement names the column
    FieldType type = FieldType::Unsupported;
    int scale = 0;         // <= 0; non-zero only for scaled NUMERIC/DECIMAL
    unsigned length = 0;   // bytes in the message buffer (text: the maximum in bytes)
    unsigned charSet = 0;  // Firebird character set id of text
    bool nullable = true;
    unsigned offset = 0;      // of the value in the message buffer
    unsigned nullOffset = 0;  // of its null indicator
    unsigned fbType = 0;      // SQL_... without the null bit
    int subType = 0;
    unsigned digits = 0;  // DECFLOAT's precision, 16 or 34

    bool isBlob() const { return type == FieldType::TextBlob || type == FieldType::BinaryBlob; }
};

// True for an array column. Its type is Unsupported: the field holds only the array's id, and
// nothing here reads or writes its elements; null means the array is empty.
bool isArray(const Field& f);

bool isNull(const Field& f, const unsigned char* row);
void setNull(const Field& f, unsigned char* row, bool null);

// Appends the text of a non-null, non-blob field; bytes of text fields pass unchanged.
// CHAR keeps its padding, as stored.
void appendText(std::string& out, const Field& f, const unsigned char* row,
                const values::RegionalFormats& rf);

// The texts of a fetched row's fields, one after another in `buffer` (`ends` its scratch):
// views[at[i]] sees field i's text, none where it is null. Non-blob fields only.
void rowTexts(const std::vector<Field>& fields, const unsigned char* row,
              const std::vector<std::size_t>& at, const values::RegionalFormats& rf,
              std::string& buffer, std::vector<std::size_t>& ends,
              std::vector<std::optional<std::string_view>>& views);

// Stores `text` into a non-blob field and clears its null flag. On a problem the field is
// left as it was. TooLong means more bytes than the field holds.
enum class StoreProblem { None, Parse, TooLong, Unsupported };
struct StoreResult {
    StoreProblem problem = StoreProblem::None;
    values::ParseProblem parse = values::ParseProblem::None;
    explicit operator bool() const { return problem == StoreProblem::None; }
};
StoreResult storeText(const Field& f, unsigned char* row, std::string_view text,
                      const values::RegionalFormats& rf);

// The SQL type as a declaration ("VARCHAR(60) CHARACTER SET NONE", "NUMERIC(18,2)"),
// for parameters of generated blocks.
std::string declaration(const Field& f);

}  // namespace db
