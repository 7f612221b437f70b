#pragma once
// Fuzzer bytes as the words of a command line: words are separated by NUL bytes (which no
// argument can hold) and the program's name comes first, as argv has it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pendulum::fuzz {

class CommandWords {
public:
    CommandWords(const std::uint8_t* data, std::size_t size, std::string first = "pendulum") {
        words_.push_back(std::move(first));
        std::string word;
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] != 0) {
                word += static_cast<char>(data[i]);
                continue;
            }
            words_.push_back(word);
            word.clear();
        }
        if (size > 0) words_.push_back(word);
        for (std::string& w : words_) argv_.push_back(w.data());
        argv_.push_back(nullptr);
    }

    const std::vector<std::string>& words() const { return words_; }
    int argc() const { return static_cast<int>(words_.size()); }
    char** argv() { return argv_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> argv_;
};

} // namespace pendulum::fuzz
