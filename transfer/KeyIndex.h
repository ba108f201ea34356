#pragma once
// The keys of a file's rows, for comparing the file with its table: per key, the line that
// holds it and where it begins, a digest of the values it carries and what the comparison made
// of it. 40 bytes a key in a table at most three quarters full: reserved for the keys the file's
// size promises (5% more), about 56 bytes a key; one that outgrows it doubles, 80 to 107 bytes a
// key, and while it doubles it holds the old table beside the new one. Nothing else of the file is
// held.

#include "transfer/Digest.h"

#include <cstdint>
#include <vector>

namespace transfer {

class KeyIndex {
  public:
    enum class State : std::uint8_t {
        New,        // in the file only, not written yet
        Written,    // in the file only, and written now
        Unchanged,  // in both, the same values
        Changed,    // in both, the values differ
        Verified,   // seen in the table after the writes, as the file has it
    };

    struct Entry {
        Digest key;
        std::uint64_t values = 0;  // digest of the values the line carries
        std::uint64_t lineAndState = 0;
        std::uint64_t offset = 0;  // where the line begins in the file

        std::uint64_t line() const { return lineAndState >> 8; }
        State state() const { return static_cast<State>(lineAndState & 0xff); }
        void set(State s) {
            lineAndState = (lineAndState & ~std::uint64_t{0xff}) | static_cast<std::uint8_t>(s);
        }
    };

    // The entry of `key`, made for `line` when the key is new; `fresh` says which.
    Entry& insert(const Digest& key, std::uint64_t line, std::uint64_t offset, std::uint64_t values,
                  bool& fresh);
    // Room for `keys` keys without growing, which would hold the old table and the new one at
    // once: asked for once the number of rows can be estimated.
    void reserve(std::uint64_t keys);
    // Null when the key is not in the index.
    Entry* find(const Digest& key);
    const Entry* find(const Digest& key) const;

    std::uint64_t size() const { return size_; }
    std::uint64_t bytes() const { return slots_.capacity() * sizeof(Entry); }

    template <class F>
    void forEach(F&& f) {
        for (Entry& e : slots_)
            if (e.lineAndState != 0) f(e);
    }

  private:
    std::size_t slotOf(const Digest& key) const;
    void grow();
    void rehash(std::size_t slots);

    std::vector<Entry> slots_;  // lineAndState 0: a free slot (lines start at 1)
    std::uint64_t size_ = 0;
};

}  // namespace transfer
