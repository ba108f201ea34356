#include "db/Error.h"

#include "db/Api.h"

#include <array>
#include <mutex>
#include <vector>

namespace db {

const StatusCode* Error::find(std::intptr_t code) const {
    for (const StatusCode& s : status_)
        if (s.code == code) return &s;
    return nullptr;
}

bool Error::noServer() const {
    // Not isc_unavailable: a server that answered may say that too.
    return find(isc_network_error) || find(isc_net_connect_err);
}

bool Error::connectionLost() const {
    switch (gdsCode()) {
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

bool Error::fileInUse() const {
    return find(isc_already_opened) != nullptr;
}

bool Error::loginRefused() const {
    return find(isc_login) != nullptr;
}

bool Error::foreignKey() const {
    return gdsCode() == isc_foreign_key;
}

bool Error::arithmetic() const {
    return gdsCode() == isc_arith_except;
}

namespace api {

Firebird::IMaster* master() {
    static Firebird::IMaster* m = Firebird::fb_get_master_interface();
    return m;
}

Firebird::IUtil* util() {
    return master()->getUtilInterface();
}

namespace {

// The vector's clusters: a code, then its arguments, up to the next code or the end.
std::vector<StatusCode> codesOf(const intptr_t* v) {
    std::vector<StatusCode> out;
    bool warning = false;
    while (v && *v != isc_arg_end) {
        const intptr_t kind = *v++;
        switch (kind) {
            case isc_arg_gds:
                warning = false;
                out.push_back({*v++, {}});
                break;
            case isc_arg_warning:
                warning = true;  // warnings are not part of the refusal
                ++v;
                break;
            case isc_arg_string:
            case isc_arg_interpreted: {
                const char* text = reinterpret_cast<const char*>(*v++);
                if (!warning && !out.empty()) out.back().args.emplace_back(text ? text : "");
                break;
            }
            case isc_arg_cstring: {
                const auto length = static_cast<std::size_t>(*v++);
                const char* text = reinterpret_cast<const char*>(*v++);
                if (!warning && !out.empty())
                    out.back().args.emplace_back(text ? text : "", text ? length : 0);
                break;
            }
            case isc_arg_number:
                if (!warning && !out.empty()) out.back().args.push_back(std::to_string(*v));
                ++v;
                break;
            default:  // SQLSTATE, operating system codes: one value each, not needed here
                ++v;
                break;
        }
    }
    return out;
}

// Status objects are reused: a fresh one per call would cost an allocation for every row
// fetched or inserted. They wait in a pool, not in a thread_local: MinGW's emulated thread
// storage frees a thread's variables before their destructors run. The pool lives to the
// end of the process; its few objects go with it.
class StatusPool {
  public:
    Firebird::IStatus* take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                Firebird::IStatus* s = free_.back();
                free_.pop_back();
                return s;
            }
        }
        return master()->getStatus();
    }
    void give(Firebird::IStatus* s) {
        std::lock_guard lock(mutex_);
        free_.push_back(s);
    }

  private:
    std::mutex mutex_;
    std::vector<Firebird::IStatus*> free_;
};

StatusPool& statusPool() {
    static StatusPool* pool = new StatusPool;
    return *pool;
}
}  // namespace

Status::Status() : BaseStatusWrapper(takeStatus()) {
    status->init();
}
Status::~Status() {
    statusPool().give(status);
}

Firebird::IStatus* Status::takeStatus() {
    return statusPool().take();
}

void Status::checkException(Status* s) {
    if (!s->dirty || !(s->getState() & Firebird::IStatus::STATE_ERRORS)) return;
    const intptr_t* errors = s->getErrors();
    std::array<char, 2048> text{};
    util()->formatStatus(text.data(), static_cast<unsigned>(text.size() - 1), s->status);
    std::vector<StatusCode> codes = codesOf(errors);
    int sqlCode = isc_sqlcode(errors);
    std::string message(text.data());
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    s->clearException();
    throw Error(std::move(message), std::move(codes), sqlCode);
}

}  // namespace api
}  // namespace db
