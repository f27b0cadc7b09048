#pragma once

#include <memory>

/// The deleter of an Owned.
template<auto release>
struct Releaser
{
    void operator()(auto *handle) const { release(handle); }
};

/// Owns a handle of a C library, which the function `release` frees.
template<typename T, auto release>
using Owned = std::unique_ptr<T, Releaser<release>>;
