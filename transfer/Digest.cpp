/*
 * Computes a keyed 128-bit digest of bytes that may arrive in pieces. A Stream mixes the key into
 * four state words, add() feeds them eight bytes at a time and keeps the rest in tail_, and
 * finish() closes the state and reads out both halves. finish() alters that state, so a Stream
 * gives one digest and takes no bytes after it.
 */
#include "transfer/Digest.h"

#include <bit>
#include <cstring>
#include <random>

namespace transfer {

namespace {

inline void sipRound(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

}  // namespace

Hasher::Key Hasher::randomKey() {
    std::random_device source;
    Key k{};
    for (std::uint64_t& part : k) part = (std::uint64_t{source()} << 32) ^ source();
    return k;
}

Hasher::Hasher(Key key) : key_(key) {}

Digest Hasher::of(std::string_view bytes) const {
    Stream s(*this);
    s.add(bytes);
    return s.finish();
}

Hasher::Stream::Stream(const Hasher& h)
    : v0_(0x736f6d6570736575ULL ^ h.key_[0]),
      v1_(0x646f72616e646f6dULL ^ h.key_[1] ^ 0xee),
      v2_(0x6c7967656e657261ULL ^ h.key_[0]),
      v3_(0x7465646279746573ULL ^ h.key_[1]) {}

void Hasher::Stream::block(std::uint64_t m) {
    v3_ ^= m;
    sipRound(v0_, v1_, v2_, v3_);
    sipRound(v0_, v1_, v2_, v3_);
    v0_ ^= m;
}

namespace {

// Eight bytes, the first the lowest, whatever the machine's byte order.
inline std::uint64_t littleEndian(const char* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t m;
        // Copied, not cast, because p may be unaligned.
        std::memcpy(&m, p, 8);
        return m;
    }
    std::uint64_t m = 0;
    for (unsigned j = 0; j < 8; ++j)
        m |= std::uint64_t{static_cast<unsigned char>(p[j])} << (8 * j);
    return m;
}

}  // namespace

void Hasher::Stream::add(std::string_view bytes) {
    length_ += bytes.size();
    std::size_t i = 0;
    // Tops up the word an earlier call left open: after 3 bytes, the next 5 fill bits 24 to 63 and
    // the word is mixed as if all 8 had come together.
    while (tailBytes_ != 0 && i < bytes.size()) {
        tail_ |= std::uint64_t{static_cast<unsigned char>(bytes[i++])} << (8 * tailBytes_);
        if (++tailBytes_ == 8) {
            block(tail_);
            tail_ = 0;
            tailBytes_ = 0;
        }
    }
    for (; i + 8 <= bytes.size(); i += 8) block(littleEndian(bytes.data() + i));
    // Bytes are left here only when tail_ was empty or has just been flushed, so at most 7 go in.
    for (; i < bytes.size(); ++i)
        tail_ |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * tailBytes_++);
}

Digest Hasher::Stream::finish() {
    // tail_ holds at most 7 bytes, leaving the top byte for the length modulo 256; it tells "a"
    // from "a" followed by a zero byte.
    block(tail_ | (length_ << 56));
    v2_ ^= 0xee;
    for (int k = 0; k < 4; ++k) sipRound(v0_, v1_, v2_, v3_);
    Digest d;
    d.lo = v0_ ^ v1_ ^ v2_ ^ v3_;
    v1_ ^= 0xdd;
    for (int k = 0; k < 4; ++k) sipRound(v0_, v1_, v2_, v3_);
    d.hi = v0_ ^ v1_ ^ v2_ ^ v3_;
    return d;
}

}  // namespace transfer
