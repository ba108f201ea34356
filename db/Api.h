#pragma once
// Internal to db/: the Firebird OO API behind RAII holders. Nothing here leaves db/.

#include "db/Ref.h"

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
    static Firebird::IStatus* takeStatus();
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
