#pragma once
// The object representation of one value read as another type of the same size.
//
// std::bit_cast is missing from some standard libraries that otherwise build the program
// (the one the browser build links, for instance); the compilers themselves all offer the
// same operation as a builtin, usable in constant expressions too.
#include <type_traits>

namespace pendulum::core {

template <class To, class From>
    requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
             std::is_trivially_copyable_v<From>)
constexpr To bitCast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}

} // namespace pendulum::core
