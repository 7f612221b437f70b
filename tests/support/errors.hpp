#pragma once
// The number of the numbered error an action raises, or 0 when it raises none.
#include <functional>

#include "base/errors.hpp"

namespace pendulum::testing_support {

inline int errorNumberOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const base::NumberedError& e) {
        return e.number();
    }
    return 0;
}

} // namespace pendulum::testing_support
