// See suggestions.h. The distance is the optimal string alignment distance (Levenshtein
// with adjacent transpositions), over three rows of a table as long as the candidate; the
// names compared are short, and a mistake is checked once, so nothing here is kept.
#include "interpreter/suggestions.h"

#include <algorithm>

#include "interpreter/names.h"

namespace interpreter {
namespace {

size_t allowedDistance_(size_t length) { return length <= 2 ? 0 : length <= 4 ? 1 : length <= 8 ? 2 : 3; }

size_t distance_(const std::string& a, const std::string& b) {
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], before[j - 2] + 1);
    }
    std::swap(before, previous);
    std::swap(previous, row);
  }
  return previous[b.size()];
}

}  // namespace

std::string nearestName(const std::string& name, const std::vector<std::string>& candidates) {
  const std::string folded = foldedName(name);
  const size_t allowed = allowedDistance_(folded.size());
  std::string best, bestFolded;
  if (allowed == 0) return {};
  size_t bestDistance = allowed + 1;
  for (const std::string& c : candidates) {
    std::string f = foldedName(c);
    if (f == folded) return {};
    size_t longer = std::max(f.size(), folded.size()), shorter = std::min(f.size(), folded.size());
    if (longer - shorter > allowed) continue;
    size_t d = distance_(folded, f);
    if (d < bestDistance || (d == bestDistance && f < bestFolded)) {
      best = c;
      bestFolded = f;
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace interpreter
