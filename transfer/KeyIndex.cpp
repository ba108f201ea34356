/*
 * Keeps rows by key digest in one flat array with open addressing: a key starts at a slot scaled
 * from its digest and steps forward, wrapping at the end, to its own entry or a free slot.
 * insert() grows the array before it probes, so a free slot is left to end the search. Growing
 * moves the entries, so references and pointers from earlier calls die with it.
 */
#include "transfer/KeyIndex.h"

#include <algorithm>

namespace transfer {

std::size_t KeyIndex::slotOf(const Digest& key) const {
    // Any number of slots, not only powers of two: the digest's high half scaled to them.
    const std::uint64_t n = slots_.size();
    std::size_t i = static_cast<std::size_t>(((key.lo >> 32) * n) >> 32);
    while (slots_[i].lineAndState != 0 && !(slots_[i].key == key))
        if (++i == n) i = 0;
    return i;
}

void KeyIndex::rehash(std::size_t slots) {
    std::vector<Entry> old;
    old.swap(slots_);
    slots_.assign(slots, Entry{});
    for (const Entry& e : old)
        if (e.lineAndState != 0) slots_[slotOf(e.key)] = e;
}

void KeyIndex::grow() {
    rehash(slots_.empty() ? 1024 : slots_.size() * 2);
}

void KeyIndex::reserve(std::uint64_t keys) {
    // 3000 keys give 4001 slots, and 3000 * 4 stays within 4001 * 3, so insert() does not grow.
    const std::size_t slots = static_cast<std::size_t>(keys * 4 / 3 + 1);
    if (slots > slots_.size()) rehash(std::max<std::size_t>(slots, 1024));
}

KeyIndex::Entry& KeyIndex::insert(const Digest& key, std::uint64_t line, std::uint64_t offset,
                                  std::uint64_t values, bool& fresh) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    Entry& e = slots_[slotOf(key)];
    fresh = e.lineAndState == 0;
    if (fresh) {
        e.key = key;
        e.values = values;
        // The low byte stays 0, which is State::New.
        e.lineAndState = line << 8;
        e.offset = offset;
        ++size_;
    }
    return e;
}

KeyIndex::Entry* KeyIndex::find(const Digest& key) {
    if (slots_.empty()) return nullptr;
    Entry& e = slots_[slotOf(key)];
    return e.lineAndState == 0 ? nullptr : &e;
}

const KeyIndex::Entry* KeyIndex::find(const Digest& key) const {
    return const_cast<KeyIndex*>(this)->find(key);
}

}  // namespace transfer
