// The keyboard buffer: a ring of fixed slots, so queuing a key never allocates.
#include "console/key_queue.hpp"

#include <cstddef>

namespace pendulum::console {

bool KeyQueue::push(Key key) {
    if (count_ == capacity || key.none()) return false;
    slots_[std::size_t((first_ + count_) % capacity)] = key;
    ++count_;
    return true;
}

Key KeyQueue::take() {
    if (count_ == 0) return {};
    const Key key = slots_[std::size_t(first_)];
    first_ = (first_ + 1) % capacity;
    --count_;
    return key;
}

} // namespace pendulum::console
