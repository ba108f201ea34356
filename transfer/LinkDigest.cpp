/*
 * Builds both sides of a comparison by digest: the SQL that makes the server hash groups of text
 * values, and the same hashes computed here from a file's values. linkFormOf() first settles the
 * groups and the salt; digestSql() turns them into a select whose field order DigestRead::next()
 * relies on, and groupBytes() followed by groupDigest() gives the words to compare with those
 * read. The SQL text and the local bytes must agree byte for byte, so a change to one side needs
 * the same change to the other. forEachKeyedRow() reads chosen rows whole, from keys in the form
 * neutralKey() gives.
 */
#include "transfer/LinkDigest.h"

#include "tablefile/TableFile.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

namespace transfer {

namespace {

constexpr unsigned kOctets = 1;
// The bytes one text of a group may hold, its values' lengths and colons with them: well
// inside the engine's longest VARCHAR.
constexpr std::size_t kGroupBytes = 32000;

// One byte into the engine's hash. It keeps the hash in a signed integer, so the four bits that
// fold back come down with the sign.
// Character sets of one byte a character (RDB$CHARACTER_SETS), in which the engine's text
// functions count bytes: NONE, ASCII, the DOS and ISO8859 pages, NEXT, CYRL, WIN125x, KOI8, TIS620.
bool singleByte(unsigned charSet) {
    return charSet == 0 || charSet == 2 || (charSet >= 9 && charSet <= 19) ||
           (charSet >= 21 && charSet <= 23) || (charSet >= 34 && charSet <= 40) ||
           (charSet >= 45 && charSet <= 55) || (charSet >= 58 && charSet <= 60) ||
           (charSet >= 63 && charSet <= 66);
}

// The sign matters once the top bit is set: from h = 0x0F00000000000000 and c = 0 the shift gives
// 0xF000000000000000, the signed shift 0xFFFFFFFFFFFFFFF0, and the result is 0x0FFFFFFFFFFFFFF0;
// an unsigned shift would leave 0xF0. The top four bits come out clear, so the next shift loses
// nothing.
inline std::uint64_t hashStep(std::uint64_t h, unsigned char c) {
    h = (h << 4) + c;
    const std::uint64_t high = h & 0xF000000000000000ULL;
    if (high != 0) h ^= static_cast<std::uint64_t>(static_cast<std::int64_t>(high) >> 56);
    return h & ~high;
}

bool isBreak(char c) {
    return c == '\r' || c == '\n';
}

// The value as the export writes it: bytes of code 32 or less trimmed at both ends, each line
// break (CR LF, lone CR, lone LF) one space.
void appendImage(std::string& out, std::optional<std::string_view> value) {
    if (!value) return;
    const std::string_view t = tablefile::trimmed(*value);
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (!isBreak(t[i])) {
            out += t[i];
            continue;
        }
        out += ' ';
        if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    }
}

std::string quoted(const ImportPlan& plan, std::size_t k) {
    return db::quoteIdentifier(plan.columns[k].name);
}

bool isKey(const ImportPlan& plan, std::size_t k) {
    return std::find(plan.key.begin(), plan.key.end(), k) != plan.key.end();
}

// The stored bytes of text column `k` of a group, CHAR's padding left out. A text blob of one
// byte a character is its bytes already, to HASH, REVERSE, SUBSTRING and POSITION alike; a
// copy of it as a binary blob would cost the server a blob a row.
std::string bytesOf(const ImportPlan& plan, const DigestGroup& g, std::size_t i) {
    // `i` counts within the group and `k` within the plan; g.bytes goes by `i`, plan.columns by
    // `k`.
    const std::size_t k = g.columns[i];
    const std::string c = quoted(plan, k);
    const std::string value = plan.columns[k].fixed ? "trim(trailing from " + c + ")" : c;
    if (g.blob) return g.singleByte ? value : "cast(" + value + " as blob sub_type binary)";
    // A varchar of length 0 is not valid SQL, hence the floor of 1.
    return "cast(" + value + " as varchar(" + std::to_string(std::max(1u, g.bytes[i])) +
           ") character set octets)";
}

// The text a group's digests are made of, as groupBytes() makes it.
std::string groupText(const ImportPlan& plan, const DigestGroup& g) {
    // One value needs no length before it; groupBytes() makes the same exception, and the two must
    // change together.
    if (g.columns.size() == 1) return "coalesce(" + bytesOf(plan, g, 0) + ", '')";
    std::string text;
    // The lengths keep the borders between values: "ab", "c" gives 2:ab1:c and "a", "bc" gives
    // 1:a2:bc, where plain joining would give abc for both. coalesce keeps one null from making
    // the whole text null.
    for (std::size_t i = 0; i < g.columns.size(); ++i) {
        const std::string v = "coalesce(" + bytesOf(plan, g, i) + ", '')";
        text += (text.empty() ? "" : " || ") +
                ("cast(octet_length(" + v + ") as varchar(11)) || ':' || " + v);
    }
    return text;
}

// True where the stored value `x` (bytes) loads back from its file text as another value: as
// TableScan's own test of a value read whole.
std::string inexactTest(const ImportPlan& plan, const std::string& x, std::size_t k) {
    const db::ColumnInfo& c = plan.columns[k];
    const std::string empty = "octet_length(" + x + ") = 0";
    const std::string odd =
        "ascii_val(substring(" + x + " from 1 for 1)) <= 32 or ascii_val(substring(" + x +
        " from octet_length(" + x + ") for 1)) <= 32 or position(ascii_char(13) in " + x +
        ") > 0 or position(ascii_char(10) in " + x + ") > 0";
    // The leading null test makes a null value false rather than unknown, so it cannot blur the
    // `or` of the other columns' tests.
    std::string test = "(" + x + " is not null and (";
    // An empty value counts only where null is allowed and the column is not CHAR. The end bytes
    // are then looked at only in a value that has some.
    if (!c.notNull && !c.fixed) test += empty + " or ";
    test += "(not " + empty + " and (" + odd + "))))";
    return test;
}

// The server's statement of the link form's read: the key's columns and the undigested ones
// (`read`, in the select's order), two digests a group, whether a digested value is inexact.
std::string digestSql(const ImportPlan& plan, const LinkForm& form, bool keyOrder,
                      std::vector<std::size_t>& read) {
    std::string sql;
    const auto add = [&](const std::string& e) { sql += (sql.empty() ? "select " : ", ") + e; };
    // The key's columns come first: neutralKey() takes fields 0 up to the key's size as the key. A
    // key column is therefore skipped in the loop below, or it would be read twice.
    read = plan.key;
    for (std::size_t k = 0; k < plan.columns.size(); ++k)
        if (plan.isCarried(k) && !form.digested[k] && !isKey(plan, k)) read.push_back(k);
    for (std::size_t k : read) add(quoted(plan, k));
    std::string tests;
    for (const DigestGroup& g : form.groups) {
        const std::string text = groupText(plan, g);
        if (form.sha256) {
            // The salt's digits are the program's own.
            add("cast(crypt_hash(cast('" + form.salt +
                "' as varchar(32) character set octets) || " + text +
                " using sha256) as char(32) character set octets)");
        } else {
            // A null hash counts as 0, which is what engineHash() gives for no bytes.
            add("coalesce(hash(" + text + "), 0)");
            add("coalesce(hash(reverse(" + text + ")), 0)");
        }
        for (std::size_t i = 0; i < g.columns.size(); ++i)
            if (plan.columns[g.columns[i]].text)
                tests += (tests.empty() ? "" : " or ") +
                         inexactTest(plan, bytesOf(plan, g, i), g.columns[i]);
    }
    // The flag is selected even when there is nothing to test, as the constant 0, so that next()
    // finds a field at its place after the digests.
    add(tests.empty() ? std::string("0") : "iif(" + tests + ", 1, 0)");
    sql += " from " + db::quoteIdentifier(plan.table);
    if (keyOrder) {
        std::string order;
        for (std::size_t k : plan.key)
            order += (order.empty() ? " order by " : ", ") + quoted(plan, k);
        sql += order;
    }
    return sql;
}

}  // namespace

bool linkDigests(db::Transaction& tra) {
    // Any other value of the variable is passed over and the link is measured.
    if (const char* how = std::getenv("TARVOLO_COMPARE")) {
        if (std::string_view(how) == "inteiro") return false;
        if (std::string_view(how) == "resumos") return true;
    }
    // The quickest of a few round trips: a busy moment makes one slower, never quicker.
    auto best = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        db::queryRow(tra, "select 1 from rdb$database");
        best = std::min(best, std::chrono::steady_clock::now() - start);
    }
    // Trips of 4, 0.8 and 3 ms give 0.8, so the values are read whole; 4, 1.2 and 3 ms give 1.2,
    // so the digests are used.
    return best >= std::chrono::milliseconds(1);
}

// "ar" and "bb" collide here: 0x61 * 16 + 0x72 and 0x62 * 16 + 0x62 are both 0x682. Reversed, they
// give 0x781 and 0x682, which is why a group carries both hashes.
std::uint64_t engineHash(std::string_view bytes) {
    std::uint64_t h = 0;
    for (const char c : bytes) h = hashStep(h, static_cast<unsigned char>(c));
    return h;
}

std::uint64_t engineHashReversed(std::string_view bytes) {
    std::uint64_t h = 0;
    // The cast to unsigned char keeps bytes above 0x7F from being added as negative numbers.
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it)
        h = hashStep(h, static_cast<unsigned char>(*it));
    return h;
}

namespace {

// SHA-256's round constants, one a round. A single altered digit would make every digest differ
// from the server's.
constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Takes exactly 64 bytes at `p` and folds them into `h`, which carries the state from one block to
// the next. The sums rely on unsigned 32-bit wraparound.
void shaBlock(std::uint32_t h[8], const unsigned char* p) {
    std::uint32_t w[64];
    // SHA-256 reads its words with the high byte first, so they are put together by shifts,
    // whatever the host's byte order.
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t{p[4 * i]} << 24 | std::uint32_t{p[4 * i + 1]} << 16 |
               std::uint32_t{p[4 * i + 2]} << 8 | std::uint32_t{p[4 * i + 3]};
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 =
            std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 =
            std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = k + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) +
                                 ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const std::uint32_t t2 =
            (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // From the last variable to the first, so that each takes its neighbour's value before
        // that one is overwritten; t1 and t2 are made beforehand from the old values.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The block's result is added to the state it began with, not put in its place.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

}  // namespace

std::array<unsigned char, 32> sha256(std::string_view bytes) {
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::size_t i = 0;
    for (; i + 64 <= bytes.size(); i += 64)
        shaBlock(h, reinterpret_cast<const unsigned char*>(bytes.data() + i));
    // Zeroed, with room for two blocks: the bytes between the 0x80 mark and the length must be 0.
    unsigned char tail[128] = {};
    const std::size_t rest = bytes.size() - i;
    std::memcpy(tail, bytes.data() + i, rest);
    tail[rest] = 0x80;
    // The mark takes 1 byte and the length 8. A rest of 55 bytes fills one block exactly; 56 make
    // 65 and need a second.
    const std::size_t blocks = rest + 9 <= 64 ? 1 : 2;
    const std::uint64_t bits = std::uint64_t{bytes.size()} * 8;
    // The length in bits goes into the last 8 bytes, high byte first: b = 0 writes the lowest byte
    // at the very end.
    for (int b = 0; b < 8; ++b)
        tail[blocks * 64 - 1 - b] = static_cast<unsigned char>(bits >> (8 * b));
    for (std::size_t b = 0; b < blocks; ++b) shaBlock(h, tail + 64 * b);
    std::array<unsigned char, 32> out{};
    for (int w = 0; w < 8; ++w)
        for (int b = 0; b < 4; ++b)
            out[4 * w + b] = static_cast<unsigned char>(h[w] >> (24 - 8 * b));
    return out;
}

// Appends to `out` without clearing it, so a row's groups can follow one another: two words a
// group for the engine's hash, four for SHA-256.
void groupDigest(const LinkForm& form, std::string_view bytes, std::vector<std::uint64_t>& out) {
    if (!form.sha256) {
        out.push_back(engineHash(bytes));
        out.push_back(engineHashReversed(bytes));
        return;
    }
    // The salt goes before the bytes, the order digestSql() joins them in.
    std::string salted = form.salt;
    salted.append(bytes);
    const std::array<unsigned char, 32> d = sha256(salted);
    std::uint64_t words[4];
    // The digest's bytes are copied as they lie. next() copies the server's 32 bytes the same way,
    // so equal digests give equal words on any host.
    std::memcpy(words, d.data(), sizeof words);
    out.insert(out.end(), words, words + 4);
}

void groupBytes(const DigestGroup& group, std::span<const std::optional<std::string_view>> texts,
                std::string& out) {
    out.clear();
    if (group.columns.size() == 1) {
        appendImage(out, texts[group.columns.front()]);
        return;
    }
    // The length written is that of the trimmed image, so the image is made first. "ab " beside a
    // null gives 2:ab0: as the group's bytes.
    std::string image;
    for (std::size_t k : group.columns) {
        image.clear();
        appendImage(image, texts[k]);
        out += std::to_string(image.size());
        out += ':';
        out += image;
    }
}

}  // namespace transfer

namespace transfer {

// `params` must run parallel to the plan's columns, since both are indexed by `k`. The form
// returned has at least one group.
std::optional<LinkForm> linkFormOf(const ImportPlan& plan, std::span<const db::Field> params,
                                   bool sha256) {
    if (!plan.byDifference()) return std::nullopt;
    LinkForm form;
    form.sha256 = sha256;
    if (sha256) {
        std::random_device source;
        static constexpr char kDigits[] = "0123456789abcdef";
        // The salt is drawn anew at each call, so digests made with two different forms cannot be
        // compared: the statement and groupDigest() must use the same one.
        for (int i = 0; i < 32; ++i) form.salt += kDigits[source() % 16];
    }
    form.digested.assign(plan.columns.size(), false);
    DigestGroup texts;
    std::size_t textBytes = 0;
    // Ends the open group of texts, if it has any column, and starts an empty one. With no column
    // it adds nothing, so a text too long to share simply gets a group of its own.
    const auto close = [&] {
        if (!texts.columns.empty()) form.groups.push_back(std::move(texts));
        texts = DigestGroup{};
        textBytes = 0;
    };
    for (std::size_t k = 0; k < plan.columns.size(); ++k) {
        if (!plan.isCarried(k) || isKey(plan, k)) continue;
        const db::Field& f = params[k];
        const bool octets = (f.charSet & 0xFF) == kOctets || plan.columns[k].binary;
        if (f.isBlob()) {
            // Bytes the server's text would not give back as the file writes them.
            if (f.type == db::FieldType::BinaryBlob || octets) return std::nullopt;
            // A blob is a group by itself and goes in at once, ahead of a text group still open.
            // Groups can thus stand in another order than the columns; readers go by form.groups.
            // The 0 is no limit: bytesOf() does not use a length for blobs.
            form.groups.push_back({{k}, {0}, true, singleByte(f.charSet & 0xFF)});
            form.digested[k] = true;
            continue;
        }
        const bool text = f.type == db::FieldType::Char || f.type == db::FieldType::VarChar;
        // OCTETS pads CHAR with zeros, not blanks; and a short text is cheaper read as it is.
        if (!text || octets || f.length <= 8) continue;
        // The 12 are the 11 characters digestSql() allows for a length and its colon. Texts of
        // 20000 and 15000 bytes count 20012 + 15012 = 35024, over the limit, so the second opens a
        // new group.
        if (textBytes + f.length + 12 > kGroupBytes) close();
        texts.columns.push_back(k);
        texts.bytes.push_back(f.length);
        textBytes += f.length + 12;
        form.digested[k] = true;
    }
    // The last group is still open when the columns run out.
    close();
    if (form.groups.empty()) return std::nullopt;
    return form;
}

// ---- DigestRead

DigestRead::DigestRead(db::Connection& conn, const ImportPlan& plan,
                       const values::RegionalFormats& formats, bool keyOrder)
    : plan_(plan), formats_(formats), own_(conn.startRead()) {
    // The transaction is this object's own, and next() commits it after the last row.
    open(own_, keyOrder);
}

DigestRead::DigestRead(db::Transaction& tra, const ImportPlan& plan,
                       const values::RegionalFormats& formats, bool keyOrder)
    : plan_(plan), formats_(formats) {
    // The caller's transaction is only read in; ending it stays with the caller.
    open(tra, keyOrder);
}

// The plan must have its link form set, as it is used here unchecked. digestSql() fills read_, so
// ends_ can be sized only after the cursor is made.
void DigestRead::open(db::Transaction& tra, bool keyOrder) {
    cursor_.emplace(tra, digestSql(plan_, *plan_.link, keyOrder, read_));
    texts_.resize(plan_.columns.size());
    digests_.resize(plan_.link->groups.size() * plan_.link->words());
    ends_.resize(read_.size());
}

bool DigestRead::next() {
    if (!cursor_->fetch()) {
        // The cursor is closed before the transaction it reads in is committed.
        cursor_->close();
        if (own_.isActive()) own_.commit();
        return false;
    }
    const std::vector<db::Field>& fields = cursor_->fields();
    const unsigned char* row = cursor_->row();
    db::rowTexts(fields, row, read_, formats_, text_, ends_, texts_);
    const std::size_t groups = plan_.link->groups.size();
    // Fields lie as digestSql() selects them. With 3 plain values and 2 groups, the engine's
    // hashes are fields 3 to 6 and the flag 7; with SHA-256 the digests are fields 3 and 4 and the
    // flag 5.
    for (std::size_t g = 0; g < groups; ++g) {
        if (plan_.link->sha256) {
            const db::Field& f = fields[read_.size() + g];
            std::memcpy(&digests_[g * 4], row + f.offset, 32);
            continue;
        }
        for (std::size_t w = 0; w < 2; ++w) {
            const db::Field& f = fields[read_.size() + g * 2 + w];
            std::int64_t v = 0;
            // Copied rather than read through a pointer, as the row's buffer promises no alignment
            // for the field.
            std::memcpy(&v, row + f.offset, sizeof v);
            digests_[g * 2 + w] = static_cast<std::uint64_t>(v);
        }
    }
    const db::Field& flag = fields[read_.size() + (plan_.link->sha256 ? groups : groups * 2)];
    std::int32_t inexact = 0;
    std::memcpy(&inexact, row + flag.offset, sizeof inexact);
    inexact_ = inexact != 0;
    return true;
}

std::vector<std::string> DigestRead::neutralKey() const {
    std::vector<std::string> out;
    // A null part comes out as an empty string.
    for (std::size_t i = 0; i < plan_.key.size(); ++i)
        out.push_back(cursor_->text(i).value_or(std::string()));
    return out;
}

// ---- Rows read again by key

void forEachKeyedRow(
    db::Transaction& tra, const ImportPlan& plan, const values::RegionalFormats& formats,
    const std::vector<std::vector<std::string>>& keys,
    const std::function<void(std::span<const std::optional<std::string_view>>)>& each) {
    std::vector<std::size_t> read;
    std::string select;
    for (std::size_t k = 0; k < plan.columns.size(); ++k) {
        // Key columns are read even when the file does not carry them; columns left out here stay
        // null in what `each` gets.
        if (!plan.isCarried(k) && !isKey(plan, k)) continue;
        read.push_back(k);
        select += (select.empty() ? "select " : ", ") + quoted(plan, k);
    }
    select += " from " + db::quoteIdentifier(plan.table) + " where ";
    std::string one;
    for (std::size_t k : plan.key) one += (one.empty() ? "(" : " and ") + quoted(plan, k) + " = ?";
    one += ")";
    // Some keys a statement: few round trips, and a statement the engine takes.
    constexpr std::size_t kKeys = 64;
    std::vector<std::optional<std::string_view>> texts(plan.columns.size());
    std::vector<std::string> values(read.size());
    // 130 keys make statements of 64, 64 and 2; no keys make none. A key without a row is passed
    // over silently, and rows come in the server's order, not that of `keys`.
    for (std::size_t from = 0; from < keys.size(); from += kKeys) {
        const std::size_t to = std::min(keys.size(), from + kKeys);
        std::string sql = select;
        std::vector<std::string> params;
        for (std::size_t i = from; i < to; ++i) {
            sql += (i == from ? "" : " or ") + one;
            // The parts must stand in plan.key's order, to meet the question marks of `one`.
            params.insert(params.end(), keys[i].begin(), keys[i].end());
        }
        db::Cursor c(tra, sql, params);
        while (c.fetch()) {
            for (std::size_t i = 0; i < read.size(); ++i) {
                const db::Field& f = c.fields()[i];
                // Texts and buffers are reused from row to row, so a null must clear what the last
                // row left.
                texts[read[i]].reset();
                values[i].clear();
                if (db::isNull(f, c.row())) continue;
                if (f.isBlob())
                    c.readBlob(f, values[i]);
                else
                    db::appendText(values[i], f, c.row(), formats);
            }
            // The views are set once all the values are filled. They point into `values`, so
            // `each` must copy what it wants to keep beyond its call.
            for (std::size_t i = 0; i < read.size(); ++i)
                if (!db::isNull(c.fields()[i], c.row())) texts[read[i]] = values[i];
            each(texts);
        }
        c.close();
    }
}

}  // namespace transfer
