#include "db/Error.h"

#include "db/Api.h"

#include <array>

namespace db {

bool Error::connectionLost() const {
    switch (gdsCode_) {
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_lost_db_connection:
        case isc_conn_lost:
        case isc_att_shutdown:
        case isc_shutdown:
        case isc_bad_db_handle:
            return true;
        default:
            return false;
    }
}

bool Error::foreignKey() const { return gdsCode_ == isc_foreign_key; }

bool Error::arithmetic() const { return gdsCode_ == isc_arith_except; }

namespace api {

Firebird::IMaster* master() {
    static Firebird::IMaster* m = Firebird::fb_get_master_interface();
    return m;
}

Firebird::IUtil* util() { return master()->getUtilInterface(); }

namespace {
// One status object per thread, reused: a fresh one per call would cost an allocation for
// every row fetched or inserted. Each API call's result is checked before the next starts.
struct ThreadStatus {
    Firebird::IStatus* status = master()->getStatus();
    ~ThreadStatus() { status->dispose(); }
};
}  // namespace

Status::Status() : BaseStatusWrapper(threadStatus()) { status->init(); }
Status::~Status() = default;

Firebird::IStatus* Status::threadStatus() {
    thread_local ThreadStatus s;
    return s.status;
}

void Status::checkException(Status* s) {
    if (!s->dirty || !(s->getState() & Firebird::IStatus::STATE_ERRORS)) return;
    const intptr_t* errors = s->getErrors();
    std::array<char, 2048> text{};
    util()->formatStatus(text.data(), static_cast<unsigned>(text.size() - 1), s->status);
    std::intptr_t gds = (errors[0] == isc_arg_gds) ? errors[1] : 0;
    int sqlCode = isc_sqlcode(errors);
    std::string message(text.data());
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    s->clearException();
    throw Error(std::move(message), gds, sqlCode);
}

}  // namespace api
}  // namespace db
