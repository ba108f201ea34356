/*
 * Turns a db::Error into a Refusal by walking the codes of its status vector and filling message
 * templates with their arguments. explain asks known, which checks for a failed connection first
 * and then returns at the first code it can explain; when none fits, explain makes a reason of the
 * engine's own text. Names and key values are parsed out of the engine's quoted rendering, and
 * constraint details are read from the system tables through the caller's transaction. A parse or
 * lookup that fails yields an empty result, for which the builders choose a less specific message,
 * so empty means unknown throughout.
 */
#include "db/Refusal.h"

#include "db/Api.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "text/messages.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace db {

namespace {

// A quoted identifier at text[i] ("NAME", inner quotes doubled); advances i past it.
std::optional<std::string> identifierAt(std::string_view text, std::size_t& i) {
    // Without an opening quote i stays where it was. With an opening quote but no closing one the
    // result is also empty, but i has run to the end of the text.
    if (i >= text.size() || text[i] != '"') return std::nullopt;
    std::string name;
    for (++i; i < text.size(); ++i) {
        if (text[i] != '"') {
            name += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            // A doubled quote stands for one quote of the name: "A""B" gives A"B. The second one
            // is skipped here, or the next pass would take it for the closing quote.
            name += '"';
            ++i;
        } else {
            ++i;
            return name;
        }
    }
    return std::nullopt;
}

// "T"."C" -> C: the column of a validation error.
std::string columnOf(std::string_view qualified) {
    // For "T"."C" the first call leaves i at 3, on the dot, and the second starts at 4 and ends at
    // 7, the size of the text.
    std::size_t i = 0;
    if (!identifierAt(qualified, i)) return {};
    if (i >= qualified.size() || qualified[i] != '.') return {};
    ++i;
    auto column = identifierAt(qualified, i);
    // Text left over after the second name means another form, so the result is empty and notValid
    // falls back on the argument as it came.
    return column && i == qualified.size() ? *column : std::string();
}

// One column of a key with its value, still in the engine's notation, quotes included.
struct KeyPart {
    std::string column, value;
};

// The engine's rendering of a key, ("A" = 1, "B" = 'x'): the columns and the values as it
// writes them (text in single quotes, long ones cut with "..."). Empty when it has another form.
std::vector<KeyPart> keyParts(std::string_view key) {
    if (key.size() < 2 || key.front() != '(' || key.back() != ')') return {};
    const std::string_view body = key.substr(1, key.size() - 2);
    // Where the next part starts: ", " and a quoted name followed by " = ".
    auto nextPart = [&](std::size_t from) {
        // A value may itself contain a comma and a quote, so a candidate counts only when a
        // complete quoted name and " = " follow it. In "A" = 'x, "y" z', "B" = 2 the comma before
        // "y" is passed over, because " z'" follows the name, and the one before "B" is taken.
        for (std::size_t p = body.find(", \"", from); p != std::string_view::npos;
             p = body.find(", \"", p + 1)) {
            // Skips the comma and the space, so that identifierAt starts on the quote.
            std::size_t i = p + 2;
            if (identifierAt(body, i) && body.substr(i, 3) == " = ") return p;
        }
        return std::string_view::npos;
    };
    std::vector<KeyPart> parts;
    std::size_t i = 0;
    while (i < body.size()) {
        auto column = identifierAt(body, i);
        // One part of another form discards the whole key: callers get all the columns or none.
        if (!column || body.substr(i, 3) != " = ") return {};
        i += 3;
        const std::size_t end = nextPart(i);
        // In "A" = 1, "B" = 'x' the first value starts at 6 and nextPart answers 7, so one
        // character is taken and i moves to 9, the quote of "B". For the last part end is npos,
        // which makes substr take the rest.
        parts.push_back(
            {*column, std::string(body.substr(i, end == std::string_view::npos ? end : end - i))});
        if (end == std::string_view::npos) break;
        i = end + 2;
    }
    return parts;
}

// An argument the code does not carry reads as an empty string, so callers may ask for any index.
// The static gives the returned reference something that outlives the call.
const std::string& arg(const StatusCode& c, std::size_t k) {
    static const std::string none;
    return k < c.args.size() ? c.args[k] : none;
}

// One lookup of the metadata, as rows of text; nothing when it cannot be made.
std::vector<std::vector<std::string>> rows(Transaction* lookup, std::string_view sql) {
    std::vector<std::vector<std::string>> out;
    // explain may be called without a transaction, or with one that has already ended; both count
    // as a lookup that found nothing.
    if (!lookup || !lookup->isActive()) return out;
    try {
        Cursor c(*lookup, sql);
        while (c.fetch()) {
            std::vector<std::string> row;
            for (const Field& f : c.fields()) {
                // Stays empty for a null field, so null and empty text look the same to callers.
                // Trailing spaces are stripped below because appendText keeps the padding of CHAR,
                // and lookupOne and keyKind compare whole strings.
                std::string v;
                if (f.isBlob() && !isNull(f, c.row())) {
                    c.readBlob(f, v);
                } else if (!isNull(f, c.row())) {
                    appendText(v, f, c.row(), values::RegionalFormats{});
                }
                while (!v.empty() && v.back() == ' ') v.pop_back();
                row.push_back(std::move(v));
            }
            out.push_back(std::move(row));
        }
        // Closed inside the try, so an error at closing is swallowed too and must not replace the
        // refusal being explained. It also drops the rows already read.
        c.close();
    } catch (const Error&) {
        out.clear();  // the reason is then only less precise
    }
    return out;
}

// The system tables are read whole and searched here: no name from anywhere shapes the query.
std::string lookupOne(Transaction* lookup, std::string_view sql, const std::string& key) {
    // Expects queries of two columns, the name to match and the value wanted. The first match
    // wins; an empty result means no such row, a failed lookup or an empty value.
    for (const auto& row : rows(lookup, sql))
        if (row.size() == 2 && row[0] == key) return row[1];
    return {};
}

// Names the kind of key for the sentence duplicate builds. isc_no_dup needs no lookup, as its
// argument goes straight into the unique index text; for a constraint the system tables tell a
// primary key from a unique one, and when they give no answer the wording covers both.
std::string keyKind(const StatusCode& c, Transaction* lookup) {
    if (c.code == isc_no_dup) return msg::fill(msg::kKeyUniqueIndex, {arg(c, 0)});
    const std::string type =
        lookupOne(lookup,
                  "select rdb$constraint_name, rdb$constraint_type from rdb$relation_constraints "
                  "where rdb$constraint_type in ('PRIMARY KEY', 'UNIQUE')",
                  arg(c, 0));
    if (type == "PRIMARY KEY") return std::string(msg::kKeyPrimary);
    if (type == "UNIQUE") return msg::fill(msg::kKeyUnique, {arg(c, 0)});
    return std::string(msg::kKeyPrimaryOrUnique);
}

// Parallel lists: values[i] belongs to columns[i].
struct Key {
    std::vector<std::string> columns, values;
};

// Searches the whole error, since the key's values come as a code of their own beside the one that
// names the constraint. Both lists are empty when that code is absent or its text cannot be
// parsed.
Key keyOf(const Error& e) {
    Key k;
    if (const StatusCode* v = e.find(isc_idx_key_value))
        for (KeyPart& p : keyParts(arg(*v, 0))) {
            k.columns.push_back(std::move(p.column));
            k.values.push_back(std::move(p.value));
        }
    return k;
}

// Builds the reason from the key's values, its columns and its kind; without a parsed key only the
// kind is told.
Refusal duplicate(const Error& e, const StatusCode& c, Transaction* lookup) {
    const std::string kind = keyKind(c, lookup);
    const Key key = keyOf(e);
    Refusal r;
    r.constraint = arg(c, 0);
    if (key.columns.empty()) {
        r.reason = msg::fill(msg::kDuplicateNoValue, {kind});
    } else {
        r.reason = msg::fill(key.columns.size() == 1 ? msg::kDuplicateOne : msg::kDuplicateMany,
                             {msg::listed(key.values), msg::listed(key.columns), kind});
        // Refusal has room for one column, so a key of several is represented by its first; the
        // reason lists them all.
        r.column = key.columns.front();
    }
    return r;
}

// The same code reports both directions of a broken reference: a row that refers to nothing, and a
// row that others still refer to. The presence of isc_foreign_key_references_present tells them
// apart, and it must be tested first because the table in argument 1 plays a different part in
// each.
Refusal foreignKey(const Error& e, const StatusCode& c, Transaction* lookup) {
    const Key key = keyOf(e);
    Refusal r;
    r.constraint = arg(c, 0);
    if (e.find(isc_foreign_key_references_present)) {
        // A row others refer to was to go: the table named is the referring one, the key the row's.
        r.reason = key.columns.empty()
                       ? msg::fill(msg::kForeignReferencedNoValue, {arg(c, 1)})
                       : msg::fill(msg::kForeignReferenced,
                                   {arg(c, 1), msg::listed(key.columns), msg::listed(key.values)});
        // column stays empty here: the key belongs to the row being referred to, not to a value
        // just entered.
        return r;
    }
    if (key.columns.empty()) {
        r.reason = msg::fill(msg::kForeignMissingNoValue, {arg(c, 0), arg(c, 1)});
        return r;
    }
    r.column = key.columns.front();
    // Goes from the foreign key to the unique or primary key it points at, and from there to the
    // table that owns that key.
    const std::string target =
        lookupOne(lookup,
                  "select r.rdb$constraint_name, u.rdb$relation_name from rdb$ref_constraints r "
                  "join rdb$relation_constraints u on u.rdb$constraint_name = r.rdb$const_name_uq",
                  arg(c, 0));
    // Without the referred table's name the text falls back on the constraint's name.
    if (target.empty()) {
        r.reason = msg::fill(msg::kForeignMissingUnknownTable,
                             {msg::listed(key.values), msg::listed(key.columns), arg(c, 0)});
    } else {
        r.reason =
            msg::fill(key.columns.size() == 1 ? msg::kForeignMissingOne : msg::kForeignMissingMany,
                      {msg::listed(key.values), msg::listed(key.columns), target});
    }
    return r;
}

// Quotes the condition of the CHECK when its source can be read, otherwise names just the
// constraint and the code's second argument. The filter on the trigger type keeps to one kind of
// trigger, and lookupOne takes the first row for the constraint.
Refusal check(const StatusCode& c, Transaction* lookup) {
    std::string source =
        lookupOne(lookup,
                  "select c.rdb$constraint_name, t.rdb$trigger_source from rdb$check_constraints c "
                  "join rdb$triggers t on t.rdb$trigger_name = c.rdb$trigger_name "
                  "where t.rdb$trigger_type = 1",
                  arg(c, 0));
    // The source may span lines, but it goes into the middle of a sentence. Each character is
    // replaced by itself, so a CR LF pair becomes two spaces.
    for (char& ch : source)
        if (ch == '\r' || ch == '\n' || ch == '\t') ch = ' ';
    Refusal r;
    r.constraint = arg(c, 0);
    r.reason = source.empty() ? msg::fill(msg::kCheckRefused, {arg(c, 0), arg(c, 1)})
                              : msg::fill(msg::kCheckRefusedSource, {arg(c, 0), arg(c, 1), source});
    return r;
}

// For isc_not_valid_for with the arguments what, "T"."C" and 5, first is 1, so the column is C and
// the value 5. isc_not_valid has no leading argument and starts at 0.
Refusal notValid(const StatusCode& c) {
    Refusal r;
    // isc_not_valid: column, value; isc_not_valid_for: what, column, value.
    const std::size_t first = c.code == isc_not_valid_for ? 1 : 0;
    r.column = columnOf(arg(c, first));
    // An argument that is not of the form "T"."C" is shown as it came rather than lost.
    if (r.column.empty()) r.column = arg(c, first);
    const std::string& value = arg(c, first + 1);
    // The engine writes a null value as this marker, which is how a NOT NULL refusal is told from
    // a value the domain rejects.
    r.reason = value == "*** null ***" ? msg::fill(msg::kNullRefused, {r.column})
                                       : msg::fill(msg::kDomainRefused, {value, r.column});
    return r;
}

// The code that led here says only that some value did not fit, so the rest of the error is
// searched for a more exact one. The length limits come first because they carry numbers to show;
// the last text is for when neither is there.
Refusal arithmetic(const Error& e) {
    Refusal r;
    if (const StatusCode* t = e.find(isc_trunc_limits)) {
        r.reason = msg::fill(msg::kTextTooLong, {arg(*t, 0), arg(*t, 1)});
    } else if (e.find(isc_numeric_out_of_range)) {
        r.reason = msg::kNumberOutOfRange;
    } else {
        r.reason = msg::kValueDoesNotFit;
    }
    return r;
}

// An operation without a translation passes through in the engine's word, so the sentence still
// names it.
std::string permissionWord(const std::string& operation) {
    if (operation == "SELECT") return std::string(msg::kPermissionSelect);
    if (operation == "INSERT") return std::string(msg::kPermissionInsert);
    if (operation == "UPDATE") return std::string(msg::kPermissionUpdate);
    if (operation == "DELETE") return std::string(msg::kPermissionDelete);
    return operation;
}

// Works as permissionWord does; procedures and functions share one word.
std::string objectWord(const std::string& kind) {
    if (kind == "TABLE") return std::string(msg::kObjectTable);
    if (kind == "VIEW") return std::string(msg::kObjectView);
    if (kind == "COLUMN") return std::string(msg::kObjectColumn);
    if (kind == "PROCEDURE" || kind == "FUNCTION") return std::string(msg::kObjectProcedure);
    return kind;
}

// For reasons that name neither a column nor a constraint; those fields stay empty.
Refusal said(std::string reason) {
    Refusal r;
    r.reason = std::move(reason);
    return r;
}

// Constants because known uses them as case labels.
constexpr std::intptr_t kInvalidTimeZoneRegion = 335545214, kInvalidTimeZoneOffset = 335545213;

// A user exception: its name and text follow as codes of their own, and the call stack says
// which trigger (or procedure) raised it.
Refusal userException(const Error& e, const StatusCode& at) {
    const auto& all = e.status();
    // at must be an element of e.status(), as known passes it: the loop below steps past it before
    // testing for the end.
    auto it = std::find(all.begin(), all.end(), at);
    std::vector<std::string> texts;
    // Takes at most two isc_random codes and stops at the first code of another kind, so texts
    // further on are not mistaken for the exception's.
    for (++it; it != all.end() && it->code == isc_random && texts.size() < 2; ++it)
        texts.push_back(arg(*it, 0));
    const std::string name = texts.size() > 0 ? texts[0] : std::string();
    // An exception with no text of its own is shown by its name. The final stops and spaces are
    // then removed, as the text is set into a sentence of the template.
    std::string text = texts.size() > 1 ? texts[1] : name;
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    std::string trigger;
    if (const StatusCode* stack = e.find(isc_stack_trace)) {
        const std::string where = arg(*stack, 0);
        constexpr std::string_view kAt = "At trigger '";
        // True only when the stack begins with a trigger. For "At trigger 'T1' line: 3" the name
        // starts at 12, the closing quote is at 14, and trigger becomes T1. A stack that begins
        // with a procedure leaves it empty, and the plain exception text is used.
        if (where.rfind(kAt, 0) == 0) {
            const std::size_t end = where.find('\'', kAt.size());
            if (end != std::string::npos) trigger = where.substr(kAt.size(), end - kAt.size());
        }
    }
    Refusal r = said(trigger.empty() ? msg::fill(msg::kExceptionRefused, {text, name})
                                     : msg::fill(msg::kTriggerRefused, {trigger, text, name}));
    // The field carries the trigger's name here, and is empty when no trigger was found.
    r.constraint = trigger;
    return r;
}

// The order of the tests decides the reason. Connection failures go before the loop, so that no
// other code of the same error can claim it; after that the first code with a case wins, even if a
// later one also has a case.
std::optional<Refusal> known(const Error& e, Transaction* lookup) {
    // The server cannot be reached, at the start or later: its name says which.
    if (e.gdsCode() == isc_network_error && !e.status().front().args.empty())
        return said(msg::fill(msg::kServerUnreachable, {arg(e.status().front(), 0)}));
    if (e.connectionLost()) return said(std::string(msg::kConnectionLost));
    for (const StatusCode& c : e.status()) {
        switch (c.code) {
            case isc_unique_key_violation:
            case isc_no_dup:
                return duplicate(e, c, lookup);
            case isc_foreign_key:
                return foreignKey(e, c, lookup);
            case isc_check_constraint:
                return check(c, lookup);
            case isc_not_valid:
            case isc_not_valid_for:
                return notValid(c);
            case isc_arith_except:
            case isc_string_truncation:
                return arithmetic(e);
            case isc_convert_error:
                return said(msg::fill(msg::kConversionFailed, {"\"" + arg(c, 0) + "\""}));
            case isc_deadlock:
            case isc_lock_conflict:
            case isc_update_conflict:
            case isc_lock_timeout:
            case isc_read_conflict:
                return said(std::string(msg::kLockConflict));
            case isc_read_only_field:
                return said(std::string(msg::kReadOnlyColumn));
            case isc_no_priv:
                // The engine could open the file only for reading: the system's permission, not
                // a grant of the database.
                if (arg(c, 0) == "read-write" && arg(c, 1) == "database")
                    return said(msg::fill(msg::kDatabaseFileReadOnly, {arg(c, 2)}));
                // The arguments are the operation, the kind of object and its name; the first two
                // are translated, the name is shown as it is.
                return said(msg::fill(msg::kNoPermission, {permissionWord(arg(c, 0)),
                                                           objectWord(arg(c, 1)), arg(c, 2)}));
            case isc_read_only_database:
                return said(std::string(msg::kReadOnlyDatabase));
            case isc_sys_request: {
                // What the engine needed of the system that the system refused (its lock folder,
                // say); the object follows as a code of its own.
                const StatusCode* object = e.find(isc_random);
                return said(object && !arg(*object, 0).empty()
                                ? msg::fill(msg::kSystemRefusedObject, {arg(*object, 0), arg(c, 0)})
                                : msg::fill(msg::kSystemRefused, {arg(c, 0)}));
            }
            case isc_io_error:
                // This break leaves the switch, not the loop, so the codes after it are still
                // tried. That lets isc_already_opened, which follows a failed lock, give the
                // reason.
                if (arg(c, 0) != "open") break;
                return said(msg::fill(msg::kDatabaseFileMissing, {arg(c, 1)}));
            case isc_bad_db_format:
                return said(msg::fill(msg::kNotADatabase, {arg(c, 0)}));
            case isc_already_opened: {
                // After the lock that failed, which names the file.
                const StatusCode* lock = e.find(isc_io_error);
                return said(
                    msg::fill(msg::kDatabaseFileInUse, {lock ? arg(*lock, 1) : std::string()}));
            }
            case isc_login:
                return said(std::string(msg::kLoginRefused));
            case kServerTooOld:
                return said(msg::fill(msg::kServerTooOld, {arg(c, 0), arg(c, 1)}));
            case kServerVersionUnknown:
                return said(msg::fill(msg::kServerVersionUnknown, {arg(c, 0), arg(c, 1)}));
            // Firebird 4's codes, which the client of Firebird 3 has no text for: a region, an
            // offset the server does not know.
            case kInvalidTimeZoneRegion:
            case kInvalidTimeZoneOffset:
                return said(msg::fill(msg::kUnknownTimeZone, {"\"" + arg(c, 0) + "\""}));
            case isc_wrong_ods:
                // Arguments 1 to 4 are two version numbers in halves: 13, 0, 12, 0 are shown as
                // 13.0 and 12.0.
                return said(msg::fill(
                    msg::kWrongOnDiskStructure,
                    {arg(c, 0), arg(c, 1) + "." + arg(c, 2), arg(c, 3) + "." + arg(c, 4)}));
            case isc_except:
                return userException(e, c);
            default:
                break;
        }
    }
    return std::nullopt;
}

}  // namespace

// Leaves known false when the reason is merely the engine's text, so callers can tell the two
// apart.
Refusal explain(const Error& error, Transaction* lookup) {
    std::optional<Refusal> r = known(error, lookup);
    if (r) {
        r->known = true;
    } else {
        r.emplace();
        // The engine's text may have several lines. Trailing spaces and line ends go first, then
        // inner line ends become spaces and a full stop is added if missing: "first\nsecond\n"
        // becomes "first second.".
        r->reason = error.what();
        while (!r->reason.empty() && (r->reason.back() == ' ' || r->reason.back() == '\n'))
            r->reason.pop_back();
        for (char& c : r->reason)
            if (c == '\n') c = ' ';
        if (!r->reason.empty() && r->reason.back() != '.') r->reason += '.';
    }
    // Set in both cases and taken afresh from the error, so it keeps the line breaks that the
    // fallback reason has lost.
    r->detail = error.what();
    return *r;
}

}  // namespace db
