#pragma once
// Internal to db/: the Firebird OO API behind RAII holders. Nothing here leaves db/.

#include <firebird/Interface.h>

#include <utility>

namespace db::api {

Firebird::IMaster* master();
Firebird::IUtil* util();

// Status whose errors become db::Error at once.
class Status : public Firebird::BaseStatusWrapper<Status> {
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    static void checkException(Status* status);

private:
    static Firebird::IStatus* threadStatus();
};

// Holds an interface that ends with release().
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    explicit Ref(T* p) noexcept : p_(p) {}
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~Ref() { reset(); }
    void reset() noexcept {
        if (p_) std::exchange(p_, nullptr)->release();
    }
    // For endings (commit, close, detach) that release the interface on success.
    T* releaseOwnership() noexcept { return std::exchange(p_, nullptr); }
    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Holds an interface that ends with dispose().
template <class T>
class Owned {
public:
    explicit Owned(T* p) noexcept : p_(p) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (p_) p_->dispose();
    }
    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }

private:
    T* p_;
};

}  // namespace db::api
