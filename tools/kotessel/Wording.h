// Words of the CLI's messages: counts with the right number, and the command a mistyped word
// most likely meant. Plain functions, tested on tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kotessel::cli {

// "1 picture", "2 pictures", "0 pictures"; `plural` when adding "s" is wrong.
std::string counted(long long n, std::string_view noun, std::string_view plural = {});

// The edits (insert, delete, replace, swap of two neighbours) that turn a into b.
size_t editDistance(std::string_view a, std::string_view b);

// The candidate nearest to `word`, empty when none is close enough to be a likely typo.
std::string closestWord(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace kotessel::cli
