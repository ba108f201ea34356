#pragma once
// Digests that stand for rows and keys while a file is compared with its table: SipHash-2-4
// with 128-bit output under a key drawn for each import, so no file can be made to collide on
// purpose, and two different rows share a digest with a chance of 2^-128.

#include <array>
#include <cstdint>
#include <string_view>

namespace transfer {

struct Digest {
    std::uint64_t lo = 0, hi = 0;
    friend bool operator==(const Digest&, const Digest&) = default;
};

class Hasher {
  public:
    using Key = std::array<std::uint64_t, 2>;
    // A key from the system's random source.
    static Key randomKey();

    explicit Hasher(Key key);
    // The digest of `bytes` alone.
    Digest of(std::string_view bytes) const;

    // Bytes added piece by piece give the digest of all of them in order, however they are
    // cut.
    class Stream {
      public:
        explicit Stream(const Hasher& h);
        void add(std::string_view bytes);
        Digest finish();

      private:
        void block(std::uint64_t m);
        std::uint64_t v0_, v1_, v2_, v3_;
        std::uint64_t tail_ = 0;
        unsigned tailBytes_ = 0;
        std::uint64_t length_ = 0;
    };

  private:
    Key key_;
};

}  // namespace transfer
