// Sweeps of several pairs over their listed rows, on every kernel and lane
// count: bit for bit the step-by-step routine's coefficients, sweep after
// sweep on the same weights, with and without the rows of other animals
// listed beside the pairs' own.
#include "coefficients/listed_pairs.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "coefficients/mating_coefficients.hpp"
#include "coefficients/pair_ancestry.hpp"
#include "coefficients/pairing.hpp"
#include "coefficients/relationship_pairs.hpp"
#include "support/system/parallel.hpp"
#include "testing/coded_pedigree.hpp"
#include "testing/sweep_kernels.hpp"
#include "testing/inbcoe_reference.hpp"

namespace {

using inb::testing::CodedPedigree;

CodedPedigree prepared(CodedPedigree p) {
  inb::Io io = inb::Io::in_memory("");
  inb::reference::inbcoe(io, p.n, 0, p.sire, p.dam, p.dvar, p.fcoef);
  return p;
}

// What the step-by-step routine leaves in fcoef(n+1) for the pair a, b.
float step_by_step(CodedPedigree& p, std::int64_t a, std::int64_t b) {
  inb::Io io = inb::Io::in_memory("");
  const std::size_t v = p.n + 1u;
  p.sire[v] = a;
  p.dam[v] = b;
  inb::reference::rlscoe(io, p.n, p.sire, p.dam, p.dvar, p.fcoef);
  return p.fcoef[v];
}

// Groups hold the same animal twice, parents with their offspring, repeats
// and late animals of deep ancestry; some fill every lane, some few.  Every
// second sweep is made by sweeps that read the records of the others.  Every
// third sweep also lists the rows of a few other animals (whose rows then
// have no offspring in the list), every third the rows of the pairs' own
// first animals, as the relationship pass does.
TEST(ListedPairSweeps, BitIdenticalToStepByStep) {
  using namespace inb::testing;
  struct Shape {
    const char* what;
    CodedPedigree p;
  };
  Shape shapes[] = {
      {"random parents", prepared(random_parents(3000, 150, 5, 41))},
      {"many unknown parents", prepared(random_parents(2000, 400, 60, 42))},
      {"large full-sib families", prepared(full_sib_families(2000, 43))},
      {"a line of 123 generations (the pair's offspring the 124th)", prepared(deep_line(123, 44))},
      {"a line of 124 generations", prepared(deep_line(124, 45))},
      {"a line of 1500 generations", prepared(deep_line(1500, 46))},
      {"dama herd", prepared(read_in_birth_order("real/dama.ped"))},
  };
  const std::vector<inb::SweepKernel> kernels = inb::testing::kernels_here();
  for (Shape& s : shapes) {
    CodedPedigree slow = s.p;
    std::map<std::pair<std::int64_t, std::int64_t>, float> known;  // each pair's step by step, once
    auto expected = [&](std::int64_t a, std::int64_t b) {
      const auto [at, added] = known.try_emplace({a, b}, 0.0f);
      if (added) at->second = step_by_step(slow, a, b);
      return at->second;
    };
    for (const inb::SweepKernel kernel : kernels)
      for (const int lanes : {16, 32, 64}) {
        SCOPED_TRACE(std::string(s.what) + ", " + inb::kernel_name(kernel) + ", " + std::to_string(lanes) + " lanes");
        inb::ListedPairSweeps sweeps;
        ASSERT_TRUE(sweeps.try_obtain(s.p.n, kernel, lanes));
        ASSERT_EQ(sweeps.lanes(), lanes);
        sweeps.copy_pedigree(s.p.sire, s.p.dam, s.p.dvar);
        inb::ListedPairSweeps borrowing;  // reads the records of `sweeps`
        ASSERT_TRUE(borrowing.try_obtain(s.p.n, kernel, lanes, &sweeps));
        std::vector<std::uint64_t> set(sweeps.words()), other(sweeps.words());
        Random r(s.p.n + lanes);
        for (int group = 0; group < 24; ++group) {
          const int count = group % 4 == 0 ? 1 + static_cast<int>(r.below(lanes)) : lanes;
          std::int64_t a[inb::ListedPairSweeps::most_lanes], b[inb::ListedPairSweeps::most_lanes];
          for (int k = 0; k < count; ++k) {
            a[k] = k % 8 != 0 ? a[k - 1] : s.p.n - r.below(r.chance(50) ? 20 : s.p.n);
            const std::int64_t pick = r.below(10);
            b[k] = pick == 0                                ? a[k]
                   : pick == 1 && s.p.sire[a[k]] > 0        ? s.p.sire[a[k]]
                   : pick == 2 && k > 0                     ? b[k - 1]
                   : pick < 6                               ? s.p.n - r.below(30)
                                                            : 1 + r.below(s.p.n);
          }
          const std::uint64_t* first_set = nullptr;
          const std::uint64_t* other_set = nullptr;
          if (group % 3 == 1) {
            std::fill(other.begin(), other.end(), 0);
            const std::int64_t others[] = {1 + r.below(s.p.n), 1 + r.below(s.p.n), s.p.n - r.below(10)};
            sweeps.mark(other.data(), others, 3);
            other_set = other.data();
          } else if (group % 3 == 2) {
            std::fill(set.begin(), set.end(), 0);
            sweeps.mark(set.data(), a, count);
            first_set = set.data();
          }
          float f[inb::ListedPairSweeps::most_lanes];
          inb::ListedPairSweeps& by = group % 2 == 0 ? sweeps : borrowing;
          ASSERT_TRUE(by.pair_inbreeding(s.p.fcoef, a, b, count, f, first_set, other_set));
          for (int k = 0; k < count; ++k) {
            const float y = expected(a[k], b[k]);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(f[k]), std::bit_cast<std::uint32_t>(y))
                << "group " << group << ", " << a[k] << " and " << b[k] << ": " << f[k] << " vs " << y;
          }
        }
      }
  }
}

}  // namespace

// Without AVX-512 the sweeps take AVX2 (twice as fast as the plain kernel
// here), without either the plain kernel; each with its own lanes.
TEST(ListedPairSweeps, KernelChoiceWithoutAvx512) {
  using inb::SweepKernel;
  struct Case {
    unsigned allowed;
    SweepKernel expected;
  } cases[] = {
      {~0u, inb::kernel_available(SweepKernel::avx512) ? SweepKernel::avx512
            : inb::kernel_available(SweepKernel::avx2) ? SweepKernel::avx2
                                                       : SweepKernel::plain},
      {1u << static_cast<unsigned>(SweepKernel::avx2),
       inb::kernel_available(SweepKernel::avx2) ? SweepKernel::avx2 : SweepKernel::plain},
      {0u, SweepKernel::plain},
  };
  for (const Case& c : cases) {
    inb::allow_kernels_for_tests(c.allowed);
    EXPECT_EQ(inb::pair_kernel(), c.expected) << c.allowed;
    inb::ListedPairSweeps sweeps;
    ASSERT_TRUE(sweeps.try_obtain(100));
    EXPECT_EQ(sweeps.lanes(), c.expected == SweepKernel::plain ? 32 : 64);
  }
  inb::allow_kernels_for_tests(~0u);
}

// Sweeps whose weights would take more than the limit leave their pairs to
// the passes, which compute them one by one: the same bits as the sweeps
// give, whether every sweep, some or none fall back.  Both passes over pairs,
// on the threads.
TEST(ListedPairSweeps, PairsOfListsTooLongAreComputedOneByOne) {
  using namespace inb::testing;
  CodedPedigree p = prepared(random_parents(3000, 150, 5, 47));
  Random r(48);
  std::vector<std::int64_t> listed;
  for (int k = 0; k < 20 + 27; ++k) listed.push_back(p.n - r.below(r.chance(30) ? 30 : 1500));
  auto relationships = [&] {
    inb::Io io = inb::Io::in_memory("");
    std::vector<std::int64_t> map(p.n + 2u);
    inb::RelationshipPairs pairs(io, p.sire, p.dam, p.dvar, p.fcoef, listed, 20, 27, map, 5 * 27);
    std::vector<float> all;
    pairs.compute([&](std::int64_t, std::int64_t, std::span<const float> value) {
      all.insert(all.end(), value.begin(), value.end());
    });
    return all;
  };
  auto matings = [&] {
    inb::Io io = inb::Io::in_memory("");
    std::vector<std::int64_t> map(p.n + 2u), codes = listed;
    const inb::Ancestry sub = inb::ancestry_of(io, p.sire, p.dam, p.dvar, p.fcoef, codes, map);
    std::vector<float> f(codes.size() / 2), rel(codes.size() / 2);
    inb::mating_coefficients(io, sub, std::span<const std::int64_t>(codes).first(2 * f.size()), f, rel);
    f.insert(f.end(), rel.begin(), rel.end());
    return f;
  };
  const std::vector<float> swept = relationships(), mated = matings();
  ASSERT_EQ(swept.size(), 20u * 27u);
  // Every list too long (64 floats: one place), those of more than 200 places, none.
  for (const std::size_t limit : {std::size_t{64}, std::size_t{200} * 64, std::size_t{1} << 30}) {
    SCOPED_TRACE(std::to_string(limit) + " floats at most");
    inb::limit_pair_weights_for_tests(limit);
    const std::vector<float> again = relationships(), mated_again = matings();
    inb::limit_pair_weights_for_tests(inb::ListedPairSweeps::most_weights);
    ASSERT_EQ(again.size(), swept.size());
    for (std::size_t k = 0; k < swept.size(); ++k)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(again[k]), std::bit_cast<std::uint32_t>(swept[k])) << k;
    for (std::size_t k = 0; k < mated.size(); ++k)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(mated_again[k]), std::bit_cast<std::uint32_t>(mated[k])) << k;
  }
}
