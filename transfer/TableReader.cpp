#include "transfer/TableReader.h"

#include "db/Error.h"
#include "text/messages.h"
#include "transfer/Errors.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace transfer {

namespace {

constexpr unsigned kMaxInline = 32765;  // the longest VARCHAR

ValueKind kindOf(db::FieldType type) {
    switch (type) {
        case db::FieldType::SmallInt:
        case db::FieldType::Integer:
        case db::FieldType::BigInt:
            return ValueKind::Exact;
        case db::FieldType::Float:
        case db::FieldType::Double:
        case db::FieldType::Int128:  // beyond 64 bits: ordered by their approximate value
        case db::FieldType::DecFloat:
            return ValueKind::Real;
        case db::FieldType::Date:
            return ValueKind::Date;
        case db::FieldType::Time:
            return ValueKind::Time;
        case db::FieldType::Timestamp:
            return ValueKind::Timestamp;
        case db::FieldType::Boolean:
            return ValueKind::Boolean;
        case db::FieldType::BinaryBlob:
            return ValueKind::Binary;
        default:
            return ValueKind::Text;
    }
}

}  // namespace

std::vector<TableReader::Sizing> TableReader::sizingsFor(const db::Connection&) {
    return {Sizing::Guessed, Sizing::Measured};
}

// Rows are fetched on a thread of their own, a batch ahead of the caller who turns them into
// text: the engine's work and ours overlap. The cursor is the thread's alone until it ends.
struct TableReader::Batch {
    std::vector<unsigned char> rows;  // count rows of the cursor's message, one after another
    std::vector<std::string> blobs;   // [row * columns + column], values read through the blob API
    std::size_t count = 0;
    bool end = false;          // no rows follow these
    bool tooShort = false;     // a text blob longer than the guess ended the rows
    std::exception_ptr error;  // what ended the rows, thrown once these are taken
};

class TableReader::Prefetch {
  public:
    Prefetch(db::Connection& conn, db::Cursor& cursor, const std::vector<Column>& columns,
             bool guessed)
        : conn_(conn),
          cursor_(cursor),
          columns_(columns),
          guessed_(guessed),
          rowSize_(cursor.rowSize()) {
        // About a quarter of a MiB a batch, and a few batches: memory stays flat.
        rowsPerBatch_ =
            std::clamp<std::size_t>((256 << 10) / std::max<std::size_t>(rowSize_, 1), 1, 256);
        for (Batch& b : batches_) {
            b.rows.resize(rowsPerBatch_ * rowSize_);
            b.blobs.resize(rowsPerBatch_ * columns_.size());
            free_.push_back(&b);
        }
        thread_ = std::thread([this] { run(); });
    }

    ~Prefetch() {
        bool raised = false;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            // A fetch in flight may hold the engine for seconds; nobody wants its rows.
            if (filling_) {
                conn_.cancelOperation();
                raised = true;
            }
        }
        changed_.notify_all();
        join();
        // The fetch may have ended before the cancel came: the next statement must not take it.
        if (raised) conn_.clearCancel();
    }

    std::size_t rowSize() const { return rowSize_; }
    std::size_t columns() const { return columns_.size(); }

    // The next batch in fetch order, once the thread has filled it; null if that takes
    // longer than `patience`.
    Batch* take(std::chrono::milliseconds patience) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, patience, [&] { return !full_.empty(); })) return nullptr;
        Batch* b = full_.front();
        full_.pop_front();
        return b;
    }

    void giveBack(Batch* b) {
        {
            std::lock_guard lock(mutex_);
            free_.push_back(b);
        }
        changed_.notify_all();
    }

    // After the last batch: the thread is done with the cursor.
    void join() {
        if (thread_.joinable()) thread_.join();
    }

  private:
    void run() {
        for (;;) {
            Batch* b;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || !free_.empty(); });
                if (stop_) return;
                b = free_.front();
                free_.pop_front();
                filling_ = true;
            }
            fill(*b);
            const bool end = b->end;
            {
                std::lock_guard lock(mutex_);
                filling_ = false;
                full_.push_back(b);
            }
            changed_.notify_all();
            if (end) return;
        }
    }

    void fill(Batch& b) {
        b.count = 0;
        b.end = false;
        b.tooShort = false;
        b.error = nullptr;
        const std::vector<db::Field>& fields = cursor_.fields();
        try {
            while (b.count < rowsPerBatch_ && !stop_) {
                if (!cursor_.fetch()) {
                    b.end = true;
                    return;
                }
                const unsigned char* row = cursor_.row();
                std::memcpy(b.rows.data() + b.count * rowSize_, row, rowSize_);
                for (std::size_t k = 0; k < columns_.size(); ++k) {
                    const int f = columns_[k].blobField;
                    if (f >= 0 && !db::isNull(fields[f], row))
                        cursor_.readBlob(fields[f], b.blobs[b.count * columns_.size() + k]);
                }
                ++b.count;
            }
        } catch (const db::Error& e) {
            b.end = true;
            if (guessed_ && e.arithmetic())
                b.tooShort = true;
            else
                b.error = std::current_exception();
        } catch (...) {
            b.end = true;
            b.error = std::current_exception();
        }
    }

    db::Connection& conn_;
    db::Cursor& cursor_;
    const std::vector<Column>& columns_;
    const bool guessed_;
    const std::size_t rowSize_;
    std::size_t rowsPerBatch_;
    std::array<Batch, 3> batches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch*> free_, full_;
    std::atomic<bool> stop_ = false;
    bool filling_ = false;  // the thread is in fill(), with the cursor
    std::thread thread_;
};

namespace {

std::string cancelledText(Stage stage) {
    return std::string(stage == Stage::Exporting ? msg::kCancelledExport : msg::kCancelledImport);
}

}  // namespace

TableReader::TableReader(db::Connection& conn, const std::string& table,
                         const values::RegionalFormats& formats, Sizing sizing,
                         const Progress& waiting, Stage stage, Order order,
                         std::vector<std::string> unread)
    : conn_(conn),
      waiting_(waiting),
      stage_(stage),
      formats_(formats),
      table_(table),
      unread_(std::move(unread)),
      own_(conn.startRead()),
      tra_(own_) {
    start(sizing, order);
}

void TableReader::start(Sizing sizing, Order order) {
    // Here, on the caller's thread: whoever runs the job stops the scan if it is cancelled.
    open(sizing, order);
    ends_.resize(names_.size());
    values_.resize(names_.size());
    text_.reserve(4096);
    prefetch_ = std::make_unique<Prefetch>(conn_, *cursor_, columns_, sizing == Sizing::Guessed);
}

TableReader::TableReader(db::Transaction& snapshot, const std::string& table,
                         const values::RegionalFormats& formats, Sizing sizing,
                         const Progress& waiting, Stage stage, Order order,
                         std::vector<std::string> unread)
    : conn_(snapshot.connection()),
      waiting_(waiting),
      stage_(stage),
      formats_(formats),
      table_(table),
      unread_(std::move(unread)),
      tra_(snapshot) {
    start(sizing, order);
}

void TableReader::open(Sizing sizing, Order order) {
    const std::string from = " from " + db::quoteIdentifier(table_);
    std::string orderBy;
    if (order == Order::Key) {
        db::Cursor key(tra_,
                       "select trim(trailing from s.rdb$field_name) from rdb$relation_constraints c"
                       " join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name"
                       " where c.rdb$relation_name = ? and c.rdb$constraint_type = 'PRIMARY KEY'"
                       " order by s.rdb$field_position",
                       {table_});
        while (key.fetch())
            orderBy += (orderBy.empty() ? " order by " : ", ") +
                       db::quoteIdentifier(key.text(0).value_or(""));
        key.close();
    }
    const std::vector<db::Field> described = db::describeQuery(tra_, "select *" + from);

    // An unread column's expression is never evaluated: its place holds null of its type.
    auto valueOf = [&](std::size_t k) {
        const std::string q = db::quoteIdentifier(names_[k]);
        return std::find(unread_.begin(), unread_.end(), names_[k]) == unread_.end()
                   ? q
                   : "(case when 1 = 0 then " + q + " end)";
    };
    std::vector<std::size_t> textBlobs;
    for (std::size_t k = 0; k < described.size(); ++k) {
        const db::Field& f = described[k];
        names_.push_back(f.name);
        viewColumns_.push_back({f.name, f.charSet, kindOf(f.type), f.scale});
        if (f.type == db::FieldType::Unsupported && !db::isArray(f))
            throw CannotCarry(table_, 0, f.name, CannotCarry::Why::Unsupported);
        if (f.type == db::FieldType::TextBlob && valueOf(k) == db::quoteIdentifier(f.name))
            textBlobs.push_back(k);
    }

    // The longest text blob of each column sets the VARCHAR it is read into: one scan costs
    // less than a second look at every blob, and far less than reading each through the API.
    // A guess takes twice the longest of the first rows instead (the engine copies a VARCHAR
    // whole, so a generous fixed length would cost as much as the scan).
    std::vector<unsigned> inlineLength(described.size(), kMaxInline);
    std::vector<bool> exactLength(described.size(), false);
    if (!textBlobs.empty()) {
        std::string sql = "select ", columns;
        for (std::size_t i = 0; i < textBlobs.size(); ++i) {
            const std::string q = db::quoteIdentifier(names_[textBlobs[i]]);
            sql += (i ? ", max(octet_length(" : "max(octet_length(") + q + "))";
            columns += (i ? ", " : "") + q;
        }
        if (sizing == Sizing::Guessed)
            sql +=
                " from (select first " + std::to_string(kSampledRows) + " " + columns + from + ")";
        else
            sql += from;
        db::Cursor lengths(tra_, sql);
        if (lengths.fetch()) {
            for (std::size_t i = 0; i < textBlobs.size(); ++i) {
                const db::Field& f = lengths.fields()[i];
                std::string v;
                if (!db::isNull(f, lengths.row()))
                    db::appendText(v, f, lengths.row(), values::RegionalFormats{});
                const unsigned long n = v.empty() ? 1 : std::stoul(v);
                const std::size_t k = textBlobs[i];
                if (sizing == Sizing::Guessed) {
                    inlineLength[k] = static_cast<unsigned>(
                        std::clamp<unsigned long>(std::bit_ceil(2 * n), 64, kMaxInline));
                    exactLength[k] = true;
                } else {
                    inlineLength[k] =
                        static_cast<unsigned>(std::clamp<unsigned long>(n, 1, kMaxInline));
                    exactLength[k] = n <= kMaxInline;
                }
            }
        }
        lengths.close();
    }

    std::string sql = "select ";
    int field = 0;
    columns_.resize(described.size());
    for (std::size_t k = 0; k < described.size(); ++k) {
        const std::string q = valueOf(k);
        if (k) sql += ", ";
        Column& c = columns_[k];
        constexpr unsigned kOctets = 1;  // Firebird's id of CHARACTER SET OCTETS
        const db::FieldType type = described[k].type;
        if ((type == db::FieldType::Char || type == db::FieldType::VarChar ||
             type == db::FieldType::TextBlob) &&
            (described[k].charSet & 0xFF) == kOctets) {
            c.binary = true;
            c.padded = type == db::FieldType::Char;
        }
        if (described[k].type == db::FieldType::TextBlob && exactLength[k]) {
            // No value is longer than the scan found (or than the guess, else the fetch says
            // so): one cast, no second look at the blob.
            sql += "cast(" + q + " as varchar(" + std::to_string(inlineLength[k]) +
                   ") character set octets)";
            c.inlineField = field++;
        } else if (described[k].type == db::FieldType::TextBlob) {
            const std::string n = std::to_string(inlineLength[k]);
            sql += "case when octet_length(" + q + ") <= " + n + " then cast(" + q +
                   " as varchar(" + n + ") character set octets) end, case when octet_length(" + q +
                   ") > " + n + " then " + q + " end";
            c.inlineField = field++;
            c.blobField = field++;
        } else if (described[k].type == db::FieldType::BinaryBlob) {
            sql += q;
            c.blobField = field++;
            c.binary = true;
        } else if (db::isArray(described[k])) {
            // Only whether it holds an array: the id the field brings is not read further.
            sql += q;
            c.arrayField = field++;
        } else if (described[k].type == db::FieldType::TimestampTz) {
            // A region's repeated hour is one text for two moments; the engine reads the first.
            sql += q + ", cast(cast(" + q + " as varchar(64)) as timestamp with time zone) <> " + q;
            c.inlineField = field++;
            c.rereadField = field++;
        } else {
            sql += q;
            c.inlineField = field++;
        }
    }
    rereads_.assign(described.size(), false);
    cursor_.emplace(tra_, sql + from + orderBy);
}

TableReader::~TableReader() = default;

TableReader::Batch* TableReader::take() {
    constexpr std::chrono::milliseconds kPatience(20);
    for (;;) {
        if (Batch* b = prefetch_->take(kPatience)) return b;
        // The fetch it waits for is stopped as the reader goes.
        if (waiting_ && !waiting_(stage_, handedOut_) && cancellable(stage_))
            throw Cancelled(cancelledText(stage_));
    }
}

TableReader::Next TableReader::next() {
    if (!cursor_) return Next::End;
    while (!batch_ || pos_ == batch_->count) {
        if (batch_) {
            if (batch_->error) std::rethrow_exception(batch_->error);
            if (batch_->tooShort) return Next::TooShort;
            if (batch_->end) {
                prefetch_->join();
                cursor_->close();
                cursor_.reset();
                if (own_.isActive()) own_.commit();
                return Next::End;
            }
            prefetch_->giveBack(batch_);
        }
        batch_ = take();
        pos_ = 0;
    }
    const unsigned char* row = batch_->rows.data() + pos_ * prefetch_->rowSize();
    const std::string* blobs = batch_->blobs.data() + pos_ * prefetch_->columns();
    ++pos_;
    ++handedOut_;
    const std::vector<db::Field>& fields = cursor_->fields();
    text_.clear();
    // Texts go into one buffer first; views are taken once it no longer grows.
    for (std::size_t k = 0; k < columns_.size(); ++k) {
        const Column& c = columns_[k];
        values_[k].reset();
        ends_[k] = std::string::npos;
        if (c.inlineField >= 0 && !db::isNull(fields[c.inlineField], row)) {
            db::appendText(text_, fields[c.inlineField], row, formats_);
            ends_[k] = text_.size();
        } else if (c.blobField >= 0 && !db::isNull(fields[c.blobField], row)) {
            values_[k] = blobs[k];
        } else if (c.arrayField >= 0 && !db::isNull(fields[c.arrayField], row)) {
            values_[k] = std::string_view();
        }
        if (c.rereadField >= 0) {
            const db::Field& f = fields[c.rereadField];
            rereads_[k] = !db::isNull(f, row) && row[f.offset] != 0;
        }
    }
    std::size_t start = 0;
    for (std::size_t k = 0; k < columns_.size(); ++k) {
        if (ends_[k] == std::string::npos) continue;
        values_[k] = std::string_view(text_).substr(start, ends_[k] - start);
        start = ends_[k];
    }
    return Next::Row;
}

}  // namespace transfer
