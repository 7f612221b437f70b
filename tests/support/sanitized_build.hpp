#pragma once
// Whether the tests run in a build with AddressSanitizer, whose checks make the map's
// integration about a hundred times slower: a test of many trajectories integrates less
// time there, through the same code.
namespace pendulum::testing_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitizedBuild = true;
#else
inline constexpr bool sanitizedBuild = false;
#endif
#else
inline constexpr bool sanitizedBuild = false;
#endif

} // namespace pendulum::testing_support
