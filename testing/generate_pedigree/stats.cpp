/*
 * Works out the summary figures of a generated pedigree and prints them on standard error. A
 * parent of 0 or more is a record index, and one of -2 or less stands for a slot in the table of
 * unlisted numbers; the counts, generations and ancestor walks all rest on that coding. The
 * figures are gathered first, in passes over the records, and printed together at the end.
 * Generations depend on the birth order passed in, while the ancestor figures come from separate
 * walks that the seed makes repeatable.
 */
#include "testing/generate_pedigree/stats.hpp"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "testing/generate_pedigree/random.hpp"

namespace pedigree_gen {

void print_stats(const Generated& g, const std::vector<int32_t>& birth, std::size_t sample, uint64_t seed) {
  const Records& rec = g.rec;
  const std::size_t n = rec.size();
  auto pct = [](int64_t x, double of) { return of > 0 ? 100.0 * static_cast<double>(x) / of : 0.0; };
  int64_t no_sire = 0, no_dam = 0, no_either = 0, unlisted_refs = 0;
  std::vector<int32_t> unlisted_uses(rec.unlisted.size(), 0);
  std::vector<int32_t> offspring(n, 0), daughters(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const int32_t s = rec.sire[i], d = rec.dam[i];
    no_sire += s == kUnknown;
    no_dam += d == kUnknown;
    // Counts a record once when at least one parent is unknown, so the total can be less than
    // no_sire + no_dam.
    no_either += s == kUnknown || d == kUnknown;
    for (int32_t p : {s, d}) {
      if (p <= -2) {
        ++unlisted_refs;
        // Unlisted parents count down from -2: -2 is slot 0, -3 is slot 1. A number used as both
        // sire and dam of one record counts twice.
        ++unlisted_uses[static_cast<std::size_t>(-2 - p)];
      }
    }
    if (s >= 0) {
      ++offspring[s];
      // An even tag counts the animal as a daughter.
      daughters[s] += (rec.tag[i] & 1) == 0;
    }
  }
  int64_t distinct = 0, shared = 0, shared_refs = 0, max_unlisted_use = 0;
  for (int32_t u : unlisted_uses) {
    // Slots that no record refers to are left out, so distinct can be smaller than the table.
    if (u == 0) continue;
    ++distinct;
    if (u >= 2) {
      ++shared;
      shared_refs += u;
    }
    max_unlisted_use = std::max<int64_t>(max_unlisted_use, u);
  }
  // Sires with progeny as the file gives them (listed ones and unlisted
  // numbers used as a sire); [1]: counting only progeny with a known dam.
  std::vector<int32_t> family[2];
  int64_t sired[2] = {0, 0};
  for (int known_dam = 0; known_dam < 2; ++known_dam) {
    std::vector<int32_t> listed(n, 0), unlisted(rec.unlisted.size(), 0);
    for (std::size_t i = 0; i < n; ++i) {
      // Only an unknown dam drops the record in the second pass; a dam with an unlisted number
      // still counts as known.
      if (known_dam == 1 && rec.dam[i] == kUnknown) continue;
      if (rec.sire[i] >= 0) ++listed[static_cast<std::size_t>(rec.sire[i])];
      if (rec.sire[i] <= -2) ++unlisted[static_cast<std::size_t>(-2 - rec.sire[i])];
    }
    for (const std::vector<int32_t>* v : {&listed, &unlisted})
      for (int32_t c : *v)
        if (c > 0) family[known_dam].push_back(c), sired[known_dam] += c;
    // Sorted so that the median and the 90th percentile can be read by index below.
    std::sort(family[known_dam].begin(), family[known_dam].end());
  }

  std::vector<int32_t> top(n);  // the five most used sires first
  std::iota(top.begin(), top.end(), 0);
  const std::size_t tops = std::min<std::size_t>(5, n);
  // Only the first places are put in order. Sires with equal counts may come in either order, and
  // with fewer than five records all of them are ranked.
  std::partial_sort(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(tops), top.end(),
                    [&](int32_t a, int32_t b) { return offspring[a] > offspring[b]; });
  top.resize(tops);

  std::vector<int16_t> gen(n, 0);
  int max_gen = 0;
  double sum_gen = 0;
  // Parents must come before their offspring in birth, or a parent's generation would still read 0
  // here. An animal is one above its higher listed parent: sire in 2 and dam in 0 give 3. Unlisted
  // and unknown parents add nothing, so an animal with no listed parent is in generation 0.
  for (int32_t i : birth) {
    int gi = 0;
    if (rec.sire[i] >= 0) gi = std::max(gi, gen[rec.sire[i]] + 1);
    if (rec.dam[i] >= 0) gi = std::max(gi, gen[rec.dam[i]] + 1);
    gen[i] = static_cast<int16_t>(gi);
    max_gen = std::max(max_gen, gi);
    sum_gen += gi;
  }
  // One slot for each generation from 0 to max_gen; with no records this is a single zero.
  std::vector<int64_t> gen_count(static_cast<std::size_t>(max_gen) + 1, 0);
  for (int16_t x : gen) ++gen_count[x];

  // Ancestors of a random sample, by a walk with a visited mark.
  // With a sample as large as the file, every animal once: the exact mean.
  Rng rng(seed ^ 0x5a17e5a17e5a17e5ULL);
  const bool exact = sample >= n;
  sample = std::min(sample, n);
  std::vector<uint32_t> mark(n, 0);
  std::vector<int32_t> stack;
  double sum_anc = 0;
  int64_t max_anc = 0;
  for (std::size_t k = 0; k < sample; ++k) {
    // Random picks can repeat an animal, which then simply weighs twice in the mean.
    const int32_t a = static_cast<int32_t>(exact ? k : rng.below(n));
    // A new stamp for each walk makes the marks of earlier walks stale without clearing mark. It
    // starts at 1 because 0 means never visited.
    const uint32_t stamp = static_cast<uint32_t>(k + 1);
    int64_t count = 0;
    // Starting from the parents keeps the animal itself out of its count.
    stack.assign({rec.sire[a], rec.dam[a]});
    while (!stack.empty()) {
      const int32_t p = stack.back();
      stack.pop_back();
      // Drops unknown and unlisted parents alike. The mark is tested on leaving the stack, so an
      // ancestor reached by two paths may be stacked twice but is counted once: if both parents
      // are full sibs out of two founders, the count is 4, not 6.
      if (p < 0 || mark[p] == stamp) continue;
      mark[p] = stamp;
      ++count;
      stack.push_back(rec.sire[p]);
      stack.push_back(rec.dam[p]);
    }
    sum_anc += static_cast<double>(count);
    max_anc = std::max(max_anc, count);
  }

  const double nd = static_cast<double>(n);
  std::fprintf(stderr, "records                         %zu\n", n);
  std::fprintf(stderr, "  foreign (ancestors of imports) %lld, imported bulls %lld, base population %lld\n",
               static_cast<long long>(g.foreign), static_cast<long long>(g.imported), static_cast<long long>(g.founders));
  std::fprintf(stderr, "  AI bulls %lld, embryo-transfer groups %lld\n", static_cast<long long>(g.ai_bulls),
               static_cast<long long>(g.et_groups));
  std::fprintf(stderr, "unknown sire                    %lld (%.2f%%)\n", static_cast<long long>(no_sire), pct(no_sire, nd));
  std::fprintf(stderr, "unknown dam                     %lld (%.2f%%)\n", static_cast<long long>(no_dam), pct(no_dam, nd));
  std::fprintf(stderr, "unknown sire or dam             %lld (%.2f%%)\n", static_cast<long long>(no_either), pct(no_either, nd));
  // The percentage is of 2n, since a record has two parent fields, whether known or not.
  std::fprintf(stderr, "references to unlisted parents  %lld (%.2f%% of %lld parent references)\n",
               static_cast<long long>(unlisted_refs), pct(unlisted_refs, 2 * nd), static_cast<long long>(2 * n));
  std::fprintf(stderr, "  distinct unlisted numbers %lld: %lld shared (%lld references, up to %lld), %lld used once\n",
               static_cast<long long>(distinct), static_cast<long long>(shared), static_cast<long long>(shared_refs),
               static_cast<long long>(max_unlisted_use), static_cast<long long>(distinct - shared));
  std::fprintf(stderr, "generations                     max %d, mean %.2f\n", max_gen, n ? sum_gen / nd : 0.0);
  std::fprintf(stderr, "  animals per generation:");
  for (std::size_t k = 0; k < gen_count.size(); ++k) std::fprintf(stderr, " %lld", static_cast<long long>(gen_count[k]));
  std::fprintf(stderr, "\n");
  const double mean_anc = sample ? sum_anc / static_cast<double>(sample) : 0.0;
  if (exact)
    std::fprintf(stderr, "mean ancestors per animal       %.1f (exact, all animals; largest %lld)\n", mean_anc,
                 static_cast<long long>(max_anc));
  else
    std::fprintf(stderr, "mean ancestors per animal       %.1f (estimated from a random sample of %zu animals; largest %lld)\n",
                 mean_anc, sample, static_cast<long long>(max_anc));
  for (int known_dam = 0; known_dam < 2; ++known_dam) {
    const std::vector<int32_t>& f = family[known_dam];
    // Without any sire there is nothing to divide by and no element to index.
    if (f.empty()) continue;
    // With an even count the median is the upper of the two middle values. For 10 sires the
    // indices are 5 and 9, for a single sire both are 0.
    std::fprintf(stderr, "%s%zu, %.1f progeny a sire (median %d, 90th percentile %d)\n",
                 known_dam == 0 ? "sires with progeny              " : "  counting progeny of known dams only: ", f.size(),
                 static_cast<double>(sired[known_dam]) / static_cast<double>(f.size()), f[f.size() / 2],
                 f[f.size() * 9 / 10]);
  }
  // top is empty when there are no records, so top[0] must not be read then.
  if (n > 0) {
    std::fprintf(stderr, "most used sire                  %d offspring (%d daughters)\n", offspring[top[0]], daughters[top[0]]);
    std::fprintf(stderr, "  offspring of the five most used sires:");
    for (int32_t t : top) std::fprintf(stderr, " %d", offspring[t]);
    std::fprintf(stderr, "\n");
  }
}

}  // namespace pedigree_gen
