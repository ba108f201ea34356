#pragma once
// Just enough of the Firebird OO API for the floor programs: a status that throws, holders
// that release, and an attachment from a location plus ISC_USER / ISC_PASSWORD (and
// BENCH_DPB_CONFIG, when set, as the attachment's configuration text, e.g. "WireCompression=true";
// an embedded one with the tool's page cache).
// Deliberately independent of db/, so a floor measures the API and nothing of ours.

#include <firebird/Interface.h>
#include <ibase.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace bench {

inline Firebird::IMaster* master() {
    return Firebird::fb_get_master_interface();
}

class Status : public Firebird::ThrowStatusWrapper {
  public:
    Status() : ThrowStatusWrapper(master()->getStatus()) {}
    ~Status() { dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
};

// The error text of a FbException, for main's catch.
inline std::string errorText(const Firebird::FbException& e) {
    char text[1024];
    master()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
    return text;
}

// Declared first in main, as the tool's own main does: the client's and the engine's threads
// end before the process does.
struct EngineScope {
    EngineScope() = default;
    ~EngineScope() { fb_shutdown(0, fb_shutrsn_app_stopped); }
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;
};

template <class T>
class Ref {
  public:
    explicit Ref(T* p = nullptr) noexcept : p_(p) {}
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() {
        if (p_) p_->release();
    }
    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T* release() noexcept { return std::exchange(p_, nullptr); }  // after commit/close/detach

  private:
    T* p_;
};

inline Ref<Firebird::IAttachment> attach(Status& st, const std::string& location) {
    Firebird::IXpbBuilder* dpb =
        master()->getUtilInterface()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
    if (const char* u = std::getenv("ISC_USER")) dpb->insertString(&st, isc_dpb_user_name, u);
    if (const char* p = std::getenv("ISC_PASSWORD")) dpb->insertString(&st, isc_dpb_password, p);
    dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
    // The embedded engine as the tool runs it: its page cache of 8,192 pages instead of the
    // engine's 2,048, which a table of several indexes outgrows (db/Connection.cpp).
    const std::size_t colon = location.find(':');
    std::string config =
        location.find("://") == std::string::npos && (colon == std::string::npos || colon < 2)
            ? "DefaultDbCachePages = 8192\n"
            : "";
    if (const char* c = std::getenv("BENCH_DPB_CONFIG")) config += c;
    if (!config.empty()) dpb->insertString(&st, isc_dpb_config, config.c_str());
    Ref<Firebird::IProvider> prov(master()->getDispatcher());
    Firebird::IAttachment* att =
        prov->attachDatabase(&st, location.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb->dispose();
    return Ref<Firebird::IAttachment>(att);
}

// Read committed like the tool; `write` picks no record version and write access; `snapshot`
// one view of the database for the transaction's whole life instead.
inline Ref<Firebird::ITransaction> start(Status& st, Firebird::IAttachment* att, bool write,
                                         bool snapshot = false) {
    Firebird::IXpbBuilder* tpb =
        master()->getUtilInterface()->getXpbBuilder(&st, Firebird::IXpbBuilder::TPB, nullptr, 0);
    if (snapshot) {
        tpb->insertTag(&st, isc_tpb_concurrency);
    } else {
        tpb->insertTag(&st, isc_tpb_read_committed);
        tpb->insertTag(&st, write ? isc_tpb_no_rec_version : isc_tpb_rec_version);
    }
    tpb->insertTag(&st, isc_tpb_wait);
    tpb->insertTag(&st, write ? isc_tpb_write : isc_tpb_read);
    Firebird::ITransaction* tra =
        att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
    tpb->dispose();
    return Ref<Firebird::ITransaction>(tra);
}

}  // namespace bench
