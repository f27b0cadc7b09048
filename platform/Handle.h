#pragma once

#include <memory>

template<auto release>
struct HandleDeleter
{
    void operator()(auto *handle) const { release(handle); }
};

/// Owns an object of a C library, which the function `release` frees.
template<typename T, auto release>
using Handle = std::unique_ptr<T, HandleDeleter<release>>;
