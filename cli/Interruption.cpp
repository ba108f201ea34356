#include "cli/Interruption.h"

#include "platform/Platform.h"

namespace cli {

Interruption::Interruption() : watch_(std::make_unique<platform::InterruptWatch>([this] { signalled(); })) {}

Interruption::~Interruption() = default;

void Interruption::watch(db::Connection* connection) {
    std::lock_guard lock(mutex_);
    connection_ = connection;
}

void Interruption::signalled() {
    std::lock_guard lock(mutex_);
    requested_ = true;
    // A statement running now (a fetch, a delete, a row waiting for a lock) stops at once; past
    // the point of no return the operation finishes instead.
    if (connection_ && cancellable_) connection_->cancelOperation();
}

transfer::Progress Interruption::progress(transfer::Progress inner) {
    return [this, inner = std::move(inner)](transfer::Stage stage, std::uint64_t rows) {
        {
            std::lock_guard lock(mutex_);
            cancellable_ = transfer::cancellable(stage);
        }
        if (inner) inner(stage, rows);
        return !requested_;
    };
}

}  // namespace cli
