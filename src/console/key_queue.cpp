// The keyboard buffer: a ring of fixed slots, so queuing a key never allocates.
#include "console/key_queue.hpp"

#include <cstring>

namespace pendulum::console {

bool KeyQueue::push(std::string_view key) {
    if (count_ == capacity || key.empty() || key.size() > sizeof(Slot::bytes)) return false;
    Slot& slot = slots_[std::size_t((first_ + count_) % capacity)];
    std::memcpy(slot.bytes, key.data(), key.size());
    slot.length = static_cast<std::uint8_t>(key.size());
    ++count_;
    return true;
}

std::string KeyQueue::take() {
    if (count_ == 0) return {};
    const Slot& slot = slots_[std::size_t(first_)];
    std::string key(slot.bytes, slot.length);
    first_ = (first_ + 1) % capacity;
    --count_;
    return key;
}

} // namespace pendulum::console
