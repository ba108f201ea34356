/*
 * Generates row i of a benchmark table from i alone or from i and the row count, so the same
 * numbers give the same row on each run. TableRows::named() finds a table's description, row()
 * fills a vector of Value through its generator, store() writes each value into a message at the
 * place fieldsOf() read from the metadata, and rowDigest() boils a message down to one number for
 * comparing. rowOf goes the other way, from key values to i. Column numbers in the generators are
 * positions in the table, from 0.
 */
#pragma once
// The rows of the benchmark's tables, value for value as bench/generate*.sql makes them, and
// the storing of a value into any message the API describes: so a floor writes exactly what the
// tool's file holds, and can tell a row of the table that differs from the one it would write.

#include "Fb.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The kind says which members count. A vector of these can be reused from row to row, so the
// others may still hold an earlier row's data.
struct Value {
    enum class Kind { Null, Int, Double, Date, Stamp, Text };
    Kind kind = Kind::Null;
    std::int64_t i = 0;      // an integer, a scaled numeric's digits, a date's day
    std::uint32_t time = 0;  // a timestamp's time of day, in 1/10,000 s
    double d = 0;
    std::string s;  // bytes as stored

    void null() { kind = Kind::Null; }
    void integer(std::int64_t v) { kind = Kind::Int, i = v; }
    void real(double v) { kind = Kind::Double, d = v; }
    void date(std::int64_t day) { kind = Kind::Date, i = day; }
    // Milliseconds after the start of `day`.
    void stamp(std::int64_t day, std::int64_t ms) {
        // Milliseconds past midnight carry into the day: 90,000,000 ms gives day + 1 and 3,600,000
        // ms, stored as 36,000,000 units, which is 01:00.
        kind = Kind::Stamp;
        i = day + ms / 86400000;
        time = static_cast<std::uint32_t>(ms % 86400000 * 10);
    }
    std::string& text() {
        kind = Kind::Text;
        s.clear();
        return s;
    }
};

// One field of a message.
struct Field {
    std::string name;
    unsigned type = 0, offset = 0, nullOffset = 0, length = 0, charSet = 0;
    int subType = 0;
    bool textBlob() const { return type == SQL_BLOB && subType == 1; }
};

inline std::vector<Field> fieldsOf(Status& st, Firebird::IMessageMetadata* meta) {
    std::vector<Field> out;
    // The low bit of a type code only marks a nullable column; it is cleared so that the code
    // compares equal to the SQL_ constants.
    for (unsigned i = 0, n = meta->getCount(&st); i < n; ++i)
        out.push_back({meta->getField(&st, i), meta->getType(&st, i) & ~1u, meta->getOffset(&st, i),
                       meta->getNullOffset(&st, i), meta->getLength(&st, i),
                       meta->getCharSet(&st, i), meta->getSubType(&st, i)});
    return out;
}

// Stores `v` into field `f` of `msg`: a CHAR padded with blanks, a VARCHAR counted.
inline void store(const Value& v, const Field& f, unsigned char* msg) {
    auto* null = reinterpret_cast<short*>(msg + f.nullOffset);
    if (v.kind == Value::Kind::Null) {
        *null = -1;
        return;
    }
    *null = 0;
    unsigned char* p = msg + f.offset;
    // Copies exactly as many bytes as the cast type has, so each cast below must match the width
    // of its field. The field's type picks the case and v.kind is not checked: a SQL_DOUBLE field
    // takes v.d, so it needs a value set by real().
    auto put = [&](auto x) { std::memcpy(p, &x, sizeof x); };
    switch (f.type) {
        case SQL_SHORT:
            put(static_cast<std::int16_t>(v.i));
            return;
        case SQL_LONG:
            put(static_cast<std::int32_t>(v.i));
            return;
        case SQL_INT64:
            put(static_cast<std::int64_t>(v.i));
            return;
        case SQL_DOUBLE:
            put(v.d);
            return;
        case SQL_TYPE_DATE:
            put(static_cast<ISC_DATE>(v.i));
            return;
        case SQL_TIMESTAMP:
            put(ISC_TIMESTAMP{static_cast<ISC_DATE>(v.i), v.time});
            return;
        case SQL_TEXT: {
            const std::size_t n = std::min<std::size_t>(v.s.size(), f.length);
            std::memcpy(p, v.s.data(), n);
            std::memset(p + n, ' ', f.length - n);
            return;
        }
        case SQL_VARYING: {
            // Two bytes of count, then the text, cut to f.length if longer. Bytes after it keep
            // what the buffer held before.
            const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(v.s.size(), f.length));
            std::memcpy(p, &n, 2);
            std::memcpy(p + 2, v.s.data(), n);
            return;
        }
        default:
            throw std::runtime_error("no value of this type: " + f.name);
    }
}

// A digest of a row's fields as the message holds them: what a null or a VARCHAR leaves
// behind it in the buffer does not count.
inline std::uint64_t rowDigest(const std::vector<Field>& fields, const unsigned char* msg) {
    // Each step depends on the one before, so the order of the fields counts. Words are read in
    // the machine's byte order, so digests compare only between machines that share it.
    std::uint64_t h = 0x243F6A8885A308D3ull;
    auto mix = [&](std::uint64_t w) {
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    };
    for (const Field& f : fields) {
        if (*reinterpret_cast<const short*>(msg + f.nullOffset)) {
            // A null adds this one word. A BIGINT of -1 starts with the same word but adds a tail
            // word after it, so the two take different paths.
            mix(0xFFFFFFFFFFFFFFFFull);
            continue;
        }
        const unsigned char* p = msg + f.offset;
        std::size_t n = f.length;
        if (f.type == SQL_VARYING) {
            std::uint16_t len;
            std::memcpy(&len, p, 2);
            n = 2u + len;
        }
        for (; n >= 8; n -= 8, p += 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            mix(w);
        }
        // The last 0 to 7 bytes, padded with zeros, with their number mixed into the top byte. It
        // is added even for n = 0; 13 bytes make one full word and one tail of 5.
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        mix(w ^ (n << 56));
    }
    return h;
}

// ---- The tables

namespace rows {

inline ISC_DATE day(unsigned y, unsigned m, unsigned d) {
    return master()->getUtilInterface()->encodeDate(y, m, d);
}

inline void trimmed(std::string& out, std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    out.append(s);
}

// The bytes of WIN1252 (the same as Latin-1 for these letters) of a UTF-8 text.
inline std::string win1252(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Joins a two-byte sequence: é is C3 A9, giving (3 << 6) | 29 hex = E9. The text may
            // hold nothing above U+00FF, and no sequence may be cut short.
            out += static_cast<char>(((c & 0x1F) << 6) |
                                     (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            ++i;
        }
    }
    return out;
}

// The last digit of i picks the column that is null: 1 to 8 blank that column, 0 and 9 leave the
// row full. Every column is set on each call, so nothing of the previous row remains.
inline void bench(std::int64_t i, std::int64_t, std::vector<Value>& v) {
    static const ISC_DATE born = day(1940, 1, 1), stamp = day(2001, 1, 1);
    const int m = static_cast<int>(i % 10);
    v[0].integer(i);
    if (m == 1)
        v[1].null();
    else
        v[1].text()
            .append("Nome ")
            .append(std::to_string(i))
            .append(i % 17 == 0 ? "\r\nlinha dois" : " da Silva");
    if (m == 2)
        v[2].null();
    else
        v[2].text().append("C").append(std::to_string(i * 7 % 100000));
    if (m == 3)
        v[3].null();
    else
        v[3].date(born + i % 40000);
    if (m == 4)
        v[4].null();
    else
        v[4].stamp(stamp, i * 86399);
    if (m == 5)
        v[5].null();
    else
        v[5].integer(i * 7919 % 100000000 - 50000000);
    if (m == 6)
        v[6].null();
    else
        v[6].real(static_cast<double>(i - 500000) / 7.0);
    if (m == 7)
        v[7].null();
    else
        v[7].integer(i % 65536 - 32768);
    // At its longest 45 bytes plus the digits of i, within the 64 that TableRows gives this
    // column.
    if (m == 8)
        v[8].null();
    else
        v[8].text()
            .append("Nota ")
            .append(std::to_string(i))
            .append(": texto curto do registro")
            .append(i % 23 == 0 ? "\r\nsegunda linha" : "");
}

inline void benchw(std::int64_t i, std::int64_t, std::vector<Value>& v) {
    static const ISC_DATE born = day(1940, 1, 1), since = day(2010, 1, 1);
    // Converted once, on the first call. As with the long texts below, the result has one byte per
    // letter, so cutting by bytes cannot split a letter.
    static const std::vector<std::string> first = [] {
        std::vector<std::string> w;
        for (const char* s :
             {"José", "João", "Antônio", "Conceição", "Inês", "Sebastião", "Luíza", "Márcio"})
            w.push_back(win1252(s));
        return w;
    }();
    static const std::vector<std::string> surname = [] {
        std::vector<std::string> w;
        for (const char* s : {"Gonçalves", "Simões", "Magalhães", "Araújo", "Brandão", "Falcão",
                              "Guimarães", "Assunção"})
            w.push_back(win1252(s));
        return w;
    }();
    static const std::vector<std::string> city = [] {
        std::vector<std::string> w;
        for (const char* s : {"São Paulo", "Ribeirão Preto", "Florianópolis", "Maceió", "Goiânia",
                              "Belém", "João Pessoa", "Vitória da Conquista", "Niterói", "Itajaí"})
            w.push_back(win1252(s));
        return w;
    }();
    static const char* const state[] = {"SP", "SP", "SC", "AL", "GO", "PA", "PB", "BA", "RJ", "SC"};
    static const std::string obs = win1252(
        "Observação: cliente atendido em domicílio; solicitou revisão do cadastro, emissão de "
        "segunda via e atualização do "
        "endereço de cobrança no próximo mês, após a conferência.");
    static const std::string hist = win1252(
        "Histórico de atendimento: ligação recebida às nove horas; o cliente informou que não "
        "recebeu a fatura de março e "
        "pediu a correção do endereço. Após a verificação, constatou-se divergência no número do "
        "imóvel. A solicitação foi "
        "encaminhada ao setor de cadastro, que confirmou a alteração e a emissão de nova cobrança, "
        "sem juros nem multa. O "
        "cliente também pediu informações sobre débito automático e recebeu orientação por correio "
        "eletrônico. Próximo "
        "contato previsto para a primeira quinzena do mês seguinte, após a conferência dos dados.");
    const int m = static_cast<int>(i % 10);
    v[0].integer(i);
    // Three base-8 digits of i pick the names, so they repeat after 512 rows: row 100 has digits
    // 4, 4 and 1, Inês Brandão Simões.
    if (m == 1)
        v[1].null();
    else
        v[1].text()
            .append(first[i % 8])
            .append(" ")
            .append(surname[i / 8 % 8])
            .append(" ")
            .append(surname[i / 64 % 8]);
    if (m == 2)
        v[2].null();
    else
        v[2].text() = city[i * 3 % 10];
    // The same index as the city's, so the two lists must stay in step: row 1 takes entry 3 of
    // both, Maceió and AL.
    v[3].text() = state[i * 3 % 10];
    if (m == 3)
        v[4].null();
    else
        v[4].date(born + i * 7 % 25000);
    if (m == 5)
        v[5].null();
    else
        v[5].integer(i * 7919 % 10000000 - 2000000);
    // Starts at 08:00 and moves on 61.001 s a row; row 945 is the first past midnight, at
    // 00:00:45.945 of the next day.
    v[6].stamp(since, 8 * 3600000 + i * 61001);
    v[7].text() = i % 7 == 0 ? "I" : "A";
    // Cuts the text to 20 to 142 bytes before trimming; 142 is also this column's entry in
    // TableRows::longest, so the two change together.
    if (m == 8)
        v[8].null();
    else
        trimmed(v[8].text(),
                std::string_view(obs).substr(0, static_cast<std::size_t>(20 + i * 37 % 123)));
    if (i % 3 == 0)
        v[9].null();
    else
        trimmed(v[9].text(),
                std::string_view(hist).substr(static_cast<std::size_t>(i % 50),
                                              static_cast<std::size_t>(40 + i * 53 % 361)));
}

inline void lineitem(std::int64_t i, std::int64_t n, std::vector<Value>& v) {
    static const ISC_DATE ship = day(1992, 1, 2);
    static const char* const instruct[] = {"DELIVER IN PERSON", "COLLECT COD", "NONE",
                                           "TAKE BACK RETURN"};
    static const char* const mode[] = {"REG AIR", "AIR", "RAIL", "SHIP", "TRUCK", "MAIL", "FOB"};
    static const std::string_view words =
        "carefully final deposits detect slyly against the quickly regular ideas; furiously even "
        "packages sleep among the "
        "pending accounts";
    // At least 1, as the remainder by parts would divide by zero for n below 30. With n = 6,000
    // there are 200 parts, and row 1 gets 1 + 7,919 % 200 = 120.
    const std::int64_t parts = std::max<std::int64_t>(1, n / 30), p = 1 + i * 7919 % parts,
                       d = i * 13 % 2500;
    v[0].integer((i - 1) / 4 + 1);
    v[1].integer(p);
    v[2].integer(1 + i * 31 % 1000);
    v[3].integer((i - 1) % 4 + 1);
    v[4].integer((1 + i % 50) * 100);
    // The same 1 to 50 as in column 4, times a price in hundredths: row 1 of 6,000 gives 2 *
    // (90,000 + 1,560) = 183,120, or 1,831.20.
    v[5].integer((1 + i % 50) * (90000 + p * 13 % 100000));
    v[6].integer(i % 11);
    v[7].integer(i % 9);
    v[8].text() = "RAN"[i % 3];
    v[9].text() = i % 2 == 0 ? "O" : "F";
    v[10].date(ship + d);
    v[11].date(ship + d + i % 61 - 30);
    v[12].date(ship + d + 1 + i % 30);
    v[13].text() = instruct[i % 4];
    v[14].text() = mode[i % 7];
    trimmed(v[15].text(), words.substr(static_cast<std::size_t>(i * 7 % 40),
                                       static_cast<std::size_t>(10 + i * 3 % 34)));
}

inline std::int64_t byId(const std::vector<std::int64_t>& key) {
    return key[0];
}
inline std::int64_t byOrderLine(const std::vector<std::int64_t>& key) {
    return (key[0] - 1) * 4 + key[1];
}

}  // namespace rows

// A table of the benchmark: its rows 1..n as generated, found again by their key.
struct TableRows {
    const char* name;
    unsigned columns;
    std::vector<unsigned> key;  // its columns, all integers
    unsigned changed;           // a row that changes holds 1.00 more in this NUMERIC(15,2) column
    std::vector<unsigned>
        longest;  // per text blob column: bytes of its longest value, for the VARCHAR it travels in
    void (*make)(std::int64_t i, std::int64_t n, std::vector<Value>& out);
    std::int64_t (*rowOf)(const std::vector<std::int64_t>& key);

    static const TableRows& named(const std::string& table) {
        static const TableRows all[] = {
            {"BENCH", 9, {0}, 5, {0, 0, 0, 0, 0, 0, 0, 0, 64}, rows::bench, rows::byId},
            {"BENCHW", 10, {0}, 5, {0, 0, 0, 0, 0, 0, 0, 0, 142, 400}, rows::benchw, rows::byId},
            {"LINEITEM", 16, {0, 3}, 5, {}, rows::lineitem, rows::byOrderLine},
        };
        for (const TableRows& t : all)
            if (table == t.name) return t;
        throw std::runtime_error("no rows are known for table " + table);
    }

    // Row i as generated, or as a file that changed it holds it.
    unsigned longestOf(unsigned column) const {
        return column < longest.size() ? longest[column] : 0;
    }

    void row(std::int64_t i, std::int64_t n, bool change, std::vector<Value>& out) const {
        out.resize(columns);
        make(i, n, out);
        if (!change) return;
        // The column counts hundredths, so 1.00 is 100; a null becomes 1.00. The row was just
        // generated afresh, so the change never adds up over calls.
        Value& c = out[changed];
        c.integer(c.kind == Value::Kind::Null ? 100 : c.i + 100);
    }
};

}  // namespace bench
