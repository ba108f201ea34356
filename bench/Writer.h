#pragma once
// The floors' writes: inserts, updates by key and deletes by key of a benchmark table's rows,
// one prepared statement a row (what costs least in-process) or EXECUTE BLOCKs of as many rows
// as a statement may name (each statement is a round trip over a network; the engine takes a
// message of 255 rows of several hundred bytes each). Text blobs travel as VARCHARs of the
// column's character set, of the column's longest value, which the engine turns into blobs.

#include "Fb.h"
#include "Rows.h"

#include <memory>
#include <string>
#include <vector>

namespace bench {

inline std::string quoted(const std::string& name) {
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string(2, c) : std::string(1, c);
    return q + "\"";
}

class Writer {
  public:
    enum class Kind { Insert, Update, Delete };
    // Rows a block (a statement names at most 255 contexts; an update takes two), and a bound
    // on the bytes of its parameters for tables of very long rows.
    static constexpr unsigned kMaxRows = 255, kMaxUpdates = 127, kBudget = 1 << 20;

    Writer(Status& st, Firebird::IAttachment* att, Firebird::ITransaction* tra,
           const TableRows& table, Kind kind, bool blocks)
        : st_(st), att_(att), tra_(tra), table_(table), kind_(kind) {
        describe();
        for (unsigned k = 0; k < table.columns; ++k) {
            const bool key = std::find(table.key.begin(), table.key.end(), k) != table.key.end();
            if (kind == Kind::Insert || (kind == Kind::Update && !key)) params_.push_back(k);
        }
        if (kind != Kind::Insert) params_.insert(params_.end(), table.key.begin(), table.key.end());
        single_ = prepare(1, !blocks);
        if (blocks) {
            const unsigned perRow = static_cast<unsigned>(single_.msg.size());
            blockRows_ = std::max(
                1u, std::min(kind == Kind::Update ? kMaxUpdates : kMaxRows, kBudget / perRow));
            block_ = prepare(blockRows_, false);
        }
    }

    // Row `values` (every column of the table; a delete reads only the key's).
    void add(const std::vector<Value>& values) {
        Statement& s = block_.stmt.get() ? block_ : single_;
        for (std::size_t p = 0; p < params_.size(); ++p)
            store(values[params_[p]], s.fields[queued_ * params_.size() + p], s.msg.data());
        if (++queued_ == (block_.stmt.get() ? blockRows_ : 1)) run(s);
    }

    void flush() {
        if (queued_ == 0) return;
        // The tail: a block of its own length, its rows copied over.
        Statement tail = prepare(queued_, false);
        for (std::size_t f = 0; f < queued_ * params_.size(); ++f)
            copy(block_.fields[f], block_.msg.data(), tail.fields[f], tail.msg.data());
        run(tail);
    }

    unsigned blockRows() const { return blockRows_; }
    std::uint64_t written() const { return written_; }

  private:
    struct Statement {
        Ref<Firebird::IStatement> stmt;
        Ref<Firebird::IMessageMetadata> meta;
        std::vector<Field> fields;
        std::vector<unsigned char> msg;
    };

    void describe() {
        const std::string sql = "select * from " + quoted(table_.name);
        Ref<Firebird::IStatement> s(att_->prepare(&st_, tra_, 0, sql.c_str(), 3,
                                                  Firebird::IStatement::PREPARE_PREFETCH_METADATA));
        Ref<Firebird::IMessageMetadata> meta(s->getOutputMetadata(&st_));
        columns_ = fieldsOf(st_, meta.get());
        for (Field& f : columns_) {
            if (!f.textBlob()) continue;
            charSets_.resize(columns_.size());
            charSets_[static_cast<std::size_t>(&f - columns_.data())] = charSetName(f.charSet);
        }
    }

    std::string charSetName(unsigned id) {
        const std::string sql =
            "select trim(rdb$character_set_name) from rdb$character_sets where "
            "rdb$character_set_id = " +
            std::to_string(id);
        Ref<Firebird::IResultSet> rs(
            att_->openCursor(&st_, tra_, 0, sql.c_str(), 3, nullptr, nullptr, nullptr, nullptr, 0));
        Ref<Firebird::IMessageMetadata> meta(rs->getMetadata(&st_));
        const std::vector<Field> f = fieldsOf(st_, meta.get());
        std::vector<unsigned char> buf(meta->getMessageLength(&st_));
        std::string name = "NONE";
        if (rs->fetchNext(&st_, buf.data()) == Firebird::IStatus::RESULT_OK) {
            std::uint16_t n;
            std::memcpy(&n, &buf[f[0].offset], 2);
            name.assign(reinterpret_cast<const char*>(&buf[f[0].offset + 2]), n);
        }
        rs->close(&st_);
        rs.release();
        return name;
    }

    // The statement of one row, its parameters ":P<row>_<k>", or "?" for one row alone.
    std::string rowSql(unsigned row, bool marks) const {
        auto param = [&](std::size_t p) {
            return marks ? std::string("?") : ":P" + std::to_string(row) + "_" + std::to_string(p);
        };
        const std::string table = quoted(table_.name);
        std::string where;
        const std::size_t keyFrom = params_.size() - table_.key.size();
        for (std::size_t j = 0; j < table_.key.size(); ++j)
            where += (j ? " and " : " where ") + quoted(columns_[table_.key[j]].name) + " = " +
                     param(keyFrom + j);
        std::string out;
        switch (kind_) {
            case Kind::Insert:
                for (std::size_t p = 0; p < params_.size(); ++p) out += (p ? ", " : "") + param(p);
                return "insert into " + table + " values (" + out + ")";
            case Kind::Update:
                for (std::size_t p = 0; p < keyFrom; ++p)
                    out += (p ? ", " : "") + quoted(columns_[params_[p]].name) + " = " + param(p);
                return "update " + table + " set " + out + where;
            case Kind::Delete:
                return "delete from " + table + where;
        }
        return {};
    }

    Statement prepare(unsigned rows, bool single) {
        std::string sql;
        if (single) {
            sql = rowSql(0, true);
        } else {
            std::string declare, body;
            for (unsigned r = 0; r < rows; ++r) {
                for (std::size_t p = 0; p < params_.size(); ++p) {
                    const unsigned k = params_[p];
                    const Field& c = columns_[k];
                    const std::string type =
                        c.textBlob()
                            ? "varchar(" + std::to_string(table_.longestOf(k)) +
                                  ") character set " + charSets_[k]
                            : "type of column " + quoted(table_.name) + "." + quoted(c.name);
                    declare += (declare.empty() ? "" : ", ") + std::string("P") +
                               std::to_string(r) + "_" + std::to_string(p) + " " + type + " = ?";
                }
                body += rowSql(r, false) + "; ";
            }
            sql = "execute block (" + declare + ") as begin " + body + "end";
        }
        Statement s;
        s.stmt = Ref<Firebird::IStatement>(att_->prepare(
            &st_, tra_, 0, sql.c_str(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA));
        Ref<Firebird::IMessageMetadata> in(s.stmt->getInputMetadata(&st_));
        if (single) {
            // A text blob's parameter as a VARCHAR: the engine makes the blob.
            Ref<Firebird::IMetadataBuilder> b(in->getBuilder(&st_));
            for (std::size_t p = 0; p < params_.size(); ++p) {
                const Field& c = columns_[params_[p]];
                if (!c.textBlob()) continue;
                const auto i = static_cast<unsigned>(p);
                b->setType(&st_, i, SQL_VARYING + 1);
                b->setLength(&st_, i, table_.longestOf(params_[p]));
                b->setCharSet(&st_, i, c.charSet);
            }
            s.meta = Ref<Firebird::IMessageMetadata>(b->getMetadata(&st_));
        } else {
            s.meta = std::move(in);
        }
        s.fields = fieldsOf(st_, s.meta.get());
        s.msg.assign(s.meta->getMessageLength(&st_), 0);
        return s;
    }

    static void copy(const Field& from, const unsigned char* a, const Field& to, unsigned char* b) {
        std::memcpy(b + to.nullOffset, a + from.nullOffset, 2);
        std::memcpy(b + to.offset, a + from.offset,
                    from.length + (from.type == SQL_VARYING ? 2 : 0));
    }

    void run(Statement& s) {
        s.stmt->execute(&st_, tra_, s.meta.get(), s.msg.data(), nullptr, nullptr);
        written_ += queued_;
        queued_ = 0;
    }

    Status& st_;
    Firebird::IAttachment* att_;
    Firebird::ITransaction* tra_;
    const TableRows& table_;
    const Kind kind_;
    std::vector<Field> columns_;
    std::vector<std::string> charSets_;
    std::vector<unsigned> params_;  // the table's column of each parameter of a row
    Statement single_, block_;
    unsigned blockRows_ = 1;
    unsigned queued_ = 0;
    std::uint64_t written_ = 0;
};

}  // namespace bench
