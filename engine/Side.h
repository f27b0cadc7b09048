#pragma once

#include <array>

/// The two locations of a run. In a restore they are the history that is read and the destination.
enum class Side { Source, Target };

inline constexpr std::array bothSides{Side::Source, Side::Target};

constexpr Side opposite(Side side)
{
    return side == Side::Source ? Side::Target : Side::Source;
}

/// One value for each side.
template<typename T>
struct PerSide
{
    T source{};
    T target{};

    constexpr T &operator[](Side side) { return side == Side::Source ? source : target; }
    constexpr const T &operator[](Side side) const
    {
        return side == Side::Source ? source : target;
    }
};
