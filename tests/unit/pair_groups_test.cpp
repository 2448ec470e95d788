// The order of a pair list's animals in the sweeps: every animal once, and
// animals that share a parent in the same run.
#include "coefficients/pair_groups.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "coefficients/pair_ancestry.hpp"
#include "testing/coded_pedigree.hpp"
#include "testing/inbcoe_reference.hpp"

namespace {

using inb::testing::CodedPedigree;

struct Listed {
  inb::Ancestry sub;
  std::vector<std::int64_t> codes;  // of sub
};

CodedPedigree prepared(CodedPedigree p) {
  inb::Io io = inb::Io::in_memory("");
  inb::reference::inbcoe(io, p.n, 0, p.sire, p.dam, p.dvar, p.fcoef);
  return p;
}

Listed ancestry_of(CodedPedigree p, std::vector<std::int64_t> codes) {
  inb::Io io = inb::Io::in_memory("");
  std::vector<std::int64_t> map(p.n + 2u);
  Listed l;
  l.sub = inb::ancestry_of(io, p.sire, p.dam, p.dvar, p.fcoef, codes, map);
  l.codes = std::move(codes);
  return l;
}

// The order of a list; the scratch rows are left as they came.
std::vector<std::int64_t> order_of(const Listed& l, int size) {
  std::vector<std::int64_t> order(l.codes.size(), -1);
  std::vector<std::int32_t> seen(static_cast<std::size_t>(l.sub.m) + 1, -1);
  inb::group_by_ancestry(l.sub, l.codes, size, order, seen);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), -1), static_cast<std::ptrdiff_t>(seen.size()));
  return order;
}

// Lists of every length against runs that fill them, leave the last part
// full or hold more than the list; repeated animals, parents with their
// offspring and animals without parents among them.
TEST(PairGroups, EveryAnimalOfTheListOnce) {
  using namespace inb::testing;
  const CodedPedigree p = prepared(random_parents(2000, 300, 10, 71));
  Random r(72);
  for (const auto& [count, size] : {std::pair{1, 8}, std::pair{2, 8}, std::pair{3, 8}, std::pair{37, 8},
                                    std::pair{100, 4}, std::pair{64, 1}, std::pair{500, 8}, std::pair{9, 16}}) {
    SCOPED_TRACE(std::to_string(count) + " animals in runs of " + std::to_string(size));
    std::vector<std::int64_t> codes;
    for (int k = 0; k < count; ++k) codes.push_back(p.n - r.below(r.chance(20) ? 10 : 1900));
    std::vector<std::int64_t> order = order_of(ancestry_of(p, codes), size);
    std::sort(order.begin(), order.end());
    std::vector<std::int64_t> each(codes.size());
    std::iota(each.begin(), each.end(), 0);
    EXPECT_EQ(order, each);
  }
}

// Four dams (codes 1 to 4), each with eight progeny of as many unrelated
// sires (5 to 36), listed in a shuffled order: progeny 37 + i has sire 5 + i
// and dam 1 + i % 4.  The shared parent is the smaller code, so no order of
// the sires brings the maternal half sibs together: each run of eight is one
// dam's progeny.
TEST(PairGroups, HalfSibsOfAParentShareARun) {
  std::vector<std::pair<std::int64_t, std::int64_t>> parents(36, {0, 0});
  for (int i = 0; i < 32; ++i) parents.push_back({5 + i, 1 + i % 4});
  std::vector<std::int64_t> codes;
  for (int i = 0; i < 32; ++i) codes.push_back(37 + (i * 13) % 32);
  const Listed l = ancestry_of(prepared(inb::testing::from_parents(parents)), codes);
  const std::vector<std::int64_t> order = order_of(l, 8);
  ASSERT_EQ(order.size(), 32u);
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::vector<std::int64_t> dams;
    for (int k = 8 * run; k < 8 * run + 8; ++k) {
      const std::int64_t c = l.codes[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
      dams.push_back(std::min(l.sub.sire[static_cast<std::size_t>(c)], l.sub.dam[static_cast<std::size_t>(c)]));
    }
    EXPECT_EQ(std::count(dams.begin(), dams.end(), dams[0]), 8);
  }
}

// Four unrelated animals, each listed four times: every run of four holds
// each of them once, where the repeats share the most and would come
// together.
TEST(PairGroups, AnAnimalTwiceInARunOnlyWhenNoOtherIsLeft) {
  std::vector<std::pair<std::int64_t, std::int64_t>> parents(8, {0, 0});
  for (std::int64_t i = 0; i < 4; ++i) parents.push_back({2 * i + 2, 2 * i + 1});
  std::vector<std::int64_t> codes;
  for (int i = 0; i < 16; ++i) codes.push_back(9 + (i * 7) % 4);
  const Listed l = ancestry_of(prepared(inb::testing::from_parents(parents)), codes);
  const std::vector<std::int64_t> order = order_of(l, 4);
  ASSERT_EQ(order.size(), 16u);
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::vector<std::int64_t> held;
    for (int k = 4 * run; k < 4 * run + 4; ++k)
      held.push_back(l.codes[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])]);
    std::sort(held.begin(), held.end());
    EXPECT_EQ(std::adjacent_find(held.begin(), held.end()), held.end());
  }
}

}  // namespace
