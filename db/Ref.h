#pragma once
// The one holder of Firebird interfaces that end with release(). It needs no Firebird
// header: the interface type must be complete only where a holder is destroyed or reset,
// which is inside db/.

#include <utility>

namespace db::api {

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
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }
    void reset(T* p = nullptr) noexcept {
        if (p_) p_->release();
        p_ = p;
    }
    // For endings (commit, close, detach) that release the interface on success.
    T* releaseOwnership() noexcept { return std::exchange(p_, nullptr); }
    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void swap(Ref& o) noexcept { std::swap(p_, o.p_); }

  private:
    T* p_ = nullptr;
};

}  // namespace db::api
