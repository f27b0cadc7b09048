#pragma once

#include "connection/IFileStream.h"

#include <array>
#include <optional>

inline constexpr qint64 copyBlockSize = 16384;

/// Copies what `from` gives to `to`; each is a stream or a QFile. After each block `goOn` gets the
/// bytes so far and can end the copy. Returns the bytes copied, or nothing when it was ended or a
/// write failed. A read that fails looks like the end, so the caller checks the count.
template<typename From, typename To, typename GoOn>
[[nodiscard]] std::optional<qint64> copyBlocks(From &from, To &to, GoOn goOn)
{
    // A stream may give nothing for now, and ends with a negative count; a file ends with 0.
    constexpr qint64 leastCount = std::is_base_of_v<IFileStream, From> ? 0 : 1;
    std::array<char, copyBlockSize> block;
    qint64 done = 0;
    for (qint64 count = 0; (count = from.read(block.data(), copyBlockSize)) >= leastCount;) {
        done += count;
        if (to.write(block.data(), count) != count || !goOn(done))
            return std::nullopt;
    }
    return done;
}

/// Copies as copyBlocks() does between two streams, but lets `to` take the bytes straight from
/// `from` where the two can, in steps that are short enough for `goOn` to end the copy in time.
template<typename GoOn>
[[nodiscard]] std::optional<qint64> copyStream(IFileStream &from, IFileStream &to, GoOn goOn)
{
    constexpr qint64 step = 8 * 1024 * 1024;
    qint64 done = 0;
    for (;;) {
        const auto count = to.writeFrom(from, step);
        if (!count)
            break;
        if (*count < 0)
            return std::nullopt;
        if (*count == 0)
            return done;
        done += *count;
        if (!goOn(done))
            return std::nullopt;
    }
    const auto rest = copyBlocks(from, to, [&](qint64 more) { return goOn(done + more); });
    return rest ? std::optional(done + *rest) : std::nullopt;
}
