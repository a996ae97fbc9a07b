#include "Wording.h"

#include <algorithm>

namespace kotessel::cli {

std::string counted(long long n, std::string_view noun, std::string_view plural) {
  std::string text = std::to_string(n) + ' ';
  if (n == 1) return text.append(noun);
  if (!plural.empty()) return text.append(plural);
  return text.append(noun).append("s");
}

size_t editDistance(std::string_view a, std::string_view b) {
  // Rows of the table for the two prefixes of `a` before the current one.
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    before.swap(previous);
    previous.swap(current);
  }
  return previous[b.size()];
}

std::string closestWord(std::string_view word, const std::vector<std::string>& candidates) {
  std::string best;
  size_t bestDistance = 0;
  for (const auto& c : candidates) {
    const size_t d = editDistance(word, c);
    if (best.empty() || d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  // More than half the word changed is another word, not a typo.
  if (best.empty() || bestDistance * 2 > std::max(word.size(), best.size())) return {};
  return best;
}

}  // namespace kotessel::cli
