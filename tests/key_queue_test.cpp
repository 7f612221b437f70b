// The keyboard buffer every host queues its keys in: order kept, 15 keys at most, the
// rest dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_queue.hpp"
#include "support/keys.hpp"

using pendulum::console::Key;
using pendulum::console::KeyQueue;
using pendulum::testing_support::typed;

namespace {

// Takes keys until `take()` returns the none key, which tests false and ends the loop; the queue
// is left empty.
std::vector<Key> takeAll(KeyQueue& queue) {
    std::vector<Key> keys;
    for (Key key = queue.take(); key; key = queue.take()) keys.push_back(key);
    return keys;
}

} // namespace

TEST(KeyQueue, GivesKeysOldestFirstWithKeysWithoutCharacterCodeWhole) {
    KeyQueue queue;
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(queue.take().none());
    // Scan codes 72 and 59 have character code 0. Each must still count as one entry, so the size
    // is 5, and come out whole between the characters around it.
    const std::vector<Key> keys{Key::character('a'), Key::extended(72), Key::character('\r'),
                                Key::extended(59), Key::character('+')};
    for (const Key key : keys) EXPECT_TRUE(queue.push(key));
    EXPECT_EQ(queue.size(), 5);
    EXPECT_EQ(takeAll(queue), keys);
    EXPECT_TRUE(queue.empty());
}

TEST(KeyQueue, HoldsFifteenKeysAndDropsFurtherOnesUntilOneIsTaken) {
    KeyQueue queue;
    for (const Key key : typed("abcdefghijklmno")) EXPECT_TRUE(queue.push(key));
    EXPECT_FALSE(queue.push(Key::character('p')));
    EXPECT_FALSE(queue.push(Key::character('q')));
    EXPECT_EQ(queue.size(), 15);
    EXPECT_EQ(queue.take(), Key::character('a'));
    // Taking 'a' frees one place, so 'r' fits and 's' is refused again. The refused 'p' and 'q'
    // are not kept for later: 'r' follows 'o' directly.
    EXPECT_TRUE(queue.push(Key::character('r')));
    EXPECT_FALSE(queue.push(Key::character('s')));
    EXPECT_EQ(takeAll(queue), typed("bcdefghijklmnor"));
}

TEST(KeyQueue, KeepsOrderAcrossManyRoundsOfItsRing) {
    KeyQueue queue;
    int next = 0, expected = 0;
    for (int round = 0; round < 40; ++round) {
        // Rounds add 1 to 6 keys and ask for 4, 5, 6, 1, 2, 3. The backlog peaks at 12 (3 + 5 - 2
        // + 6), below the limit of 15, so every push must succeed.
        for (int i = 0; i < 1 + round % 6; ++i) ASSERT_TRUE(queue.push(Key::character(char('A' + next++ % 26))));
        for (int i = 0; i < 1 + (round + 3) % 6 && !queue.empty(); ++i)
            ASSERT_EQ(queue.take(), Key::character(char('A' + expected++ % 26)));
    }
    while (!queue.empty()) ASSERT_EQ(queue.take(), Key::character(char('A' + expected++ % 26)));
    // Both counters reach 136; a lost or repeated key would make them differ.
    EXPECT_EQ(expected, next);
}

TEST(KeyQueue, RefusesNoKeyAndEmptiesOnClear) {
    KeyQueue queue;
    // An empty queue answers `take()` with this same value, so a stored one would look like the
    // end of the queue and stop `takeAll` early.
    EXPECT_FALSE(queue.push(Key()));
    EXPECT_FALSE(queue.push(Key::character('\0')));
    EXPECT_TRUE(queue.empty());
    queue.push(Key::character('x'));
    queue.push(Key::character('y'));
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(queue.take().none());
    EXPECT_TRUE(queue.push(Key::character('z')));
    EXPECT_EQ(takeAll(queue), typed("z"));
}
