// The keyboard buffer every host queues its keys in: order kept, 15 keys at most, the
// rest dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_queue.hpp"

using pendulum::console::KeyQueue;

namespace {

std::vector<std::string> takeAll(KeyQueue& queue) {
    std::vector<std::string> keys;
    for (std::string key = queue.take(); !key.empty(); key = queue.take()) keys.push_back(key);
    return keys;
}

} // namespace

TEST(KeyQueue, GivesKeysOldestFirstWithTwoCharacterKeysWhole) {
    KeyQueue queue;
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.take(), "");
    const std::vector<std::string> keys{"a", std::string("\0H", 2), "\r", std::string("\0;", 2), "+"};
    for (const std::string& key : keys) EXPECT_TRUE(queue.push(key));
    EXPECT_EQ(queue.size(), 5);
    EXPECT_EQ(takeAll(queue), keys);
    EXPECT_TRUE(queue.empty());
}

TEST(KeyQueue, HoldsFifteenKeysAndDropsFurtherOnesUntilOneIsTaken) {
    KeyQueue queue;
    const std::string letters = "abcdefghijklmnopqrst";
    for (std::size_t i = 0; i < 15; ++i) EXPECT_TRUE(queue.push(letters.substr(i, 1))) << i;
    EXPECT_FALSE(queue.push("p"));
    EXPECT_FALSE(queue.push("q"));
    EXPECT_EQ(queue.size(), 15);
    EXPECT_EQ(queue.take(), "a");
    EXPECT_TRUE(queue.push("r"));
    EXPECT_FALSE(queue.push("s"));
    EXPECT_EQ(takeAll(queue), (std::vector<std::string>{"b", "c", "d", "e", "f", "g", "h", "i", "j", "k",
                                                        "l", "m", "n", "o", "r"}));
}

TEST(KeyQueue, KeepsOrderAcrossManyRoundsOfItsRing) {
    KeyQueue queue;
    int next = 0, expected = 0;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 1 + round % 6; ++i) ASSERT_TRUE(queue.push(std::string(1, char('A' + next++ % 26))));
        for (int i = 0; i < 1 + (round + 3) % 6 && !queue.empty(); ++i)
            ASSERT_EQ(queue.take(), std::string(1, char('A' + expected++ % 26)));
    }
    while (!queue.empty()) ASSERT_EQ(queue.take(), std::string(1, char('A' + expected++ % 26)));
    EXPECT_EQ(expected, next);
}

TEST(KeyQueue, RefusesWhatIsNoKeyAndEmptiesOnClear) {
    KeyQueue queue;
    EXPECT_FALSE(queue.push(""));
    EXPECT_FALSE(queue.push("abc"));
    EXPECT_TRUE(queue.empty());
    queue.push("x");
    queue.push("y");
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.take(), "");
    EXPECT_TRUE(queue.push("z"));
    EXPECT_EQ(takeAll(queue), (std::vector<std::string>{"z"}));
}
