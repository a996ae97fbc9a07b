// A zlib stream made by ISA-L's deflate (Debian's libisal), loaded on first use so no other
// command pays for it at start. On decoded DV pictures filtered "up", its level 1 runs 2.3 to 4
// times as fast as libdeflate's level 1, for streams 4 to 7% larger.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kotessel::cli {

// The zlib stream of `size` bytes at `in` into `out`, which has room for `room` bytes; its length,
// or 0 when the library cannot be loaded or the stream does not fit (the caller then deflates some
// other way).
size_t IsalZlibCompress(const uint8_t* in, size_t size, uint8_t* out, size_t room);

}  // namespace kotessel::cli
