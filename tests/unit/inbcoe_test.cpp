// Inbreeding coefficients of all animals: known answers for both the fast
// routine and the step-by-step one, bit identity of the two on pedigrees of
// many shapes, and the progress lines.
#include "coefficients/inbcoe.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "support/console/messages.hpp"
#include "testing/coded_pedigree.hpp"
#include "testing/sweep_kernels.hpp"
#include "testing/inbcoe_reference.hpp"

namespace {

using inb::testing::CodedPedigree;
using inb::testing::from_parents;

using Routine = void (*)(inb::Io&, std::int32_t, std::int32_t, std::span<std::int64_t>, std::span<std::int64_t>,
                         std::span<float>, std::span<float>);
struct Implementation {
  const char* name;
  Routine run;
};
void on_one_thread(inb::Io& io, std::int32_t n, std::int32_t nknown, std::span<std::int64_t> sire,
                   std::span<std::int64_t> dam, std::span<float> dvar, std::span<float> fcoef) {
  inb::inbcoe(io, n, nknown, sire, dam, dvar, fcoef, 1);
}
void as_it_chooses(inb::Io& io, std::int32_t n, std::int32_t nknown, std::span<std::int64_t> sire,
                   std::span<std::int64_t> dam, std::span<float> dvar, std::span<float> fcoef) {
  inb::inbcoe(io, n, nknown, sire, dam, dvar, fcoef);
}
void on_four_threads(inb::Io& io, std::int32_t n, std::int32_t nknown, std::span<std::int64_t> sire,
                     std::span<std::int64_t> dam, std::span<float> dvar, std::span<float> fcoef) {
  inb::inbcoe(io, n, nknown, sire, dam, dvar, fcoef, 4);
}
// The step-by-step routine last.
const Implementation implementations[] = {{"inbcoe", &as_it_chooses},
                                          {"one thread", &on_one_thread},
                                          {"four threads", &on_four_threads},
                                          {"step by step", &inb::reference::inbcoe}};
const Implementation& step_by_step = implementations[std::size(implementations) - 1];

void run(const Implementation& impl, CodedPedigree& p, std::int32_t nknown = 0) {
  inb::Io io = inb::Io::in_memory("");
  impl.run(io, p.n, nknown, p.sire, p.dam, p.dvar, p.fcoef);
  EXPECT_EQ(io.console_text(), "") << "no progress line below 100,000 animals";
}

struct KnownAnswer {
  const char* what;
  std::vector<std::pair<std::int64_t, std::int64_t>> parents;
  std::vector<float> f, d;  // of animals 1 .. n
};

const KnownAnswer known_answers[] = {
    {"a base animal", {{0, 0}}, {0.0f}, {1.0f}},
    {"only the dam known, an inbred one",
     {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {0, 5}},
     {0, 0, 0, 0, 0.25f, 0},
     {1, 1, 0.5f, 0.5f, 0.5f, 0.6875f}},
    {"only the sire known", {{0, 0}, {1, 0}}, {0, 0}, {1, 0.75f}},
    {"unrelated parents", {{0, 0}, {0, 0}, {2, 1}}, {0, 0, 0}, {1, 1, 0.5f}},
    {"half-sib mating",
     {{0, 0}, {0, 0}, {0, 0}, {1, 2}, {1, 3}, {4, 5}},
     {0, 0, 0, 0, 0, 0.125f},
     {1, 1, 1, 0.5f, 0.5f, 0.5f}},
    {"parent and its own offspring, the parent as sire",
     {{0, 0}, {0, 0}, {1, 2}, {1, 3}},
     {0, 0, 0, 0.25f},
     {1, 1, 0.5f, 0.5f}},
    {"parent and its own offspring, the parent as dam",
     {{0, 0}, {0, 0}, {1, 2}, {3, 1}},
     {0, 0, 0, 0.25f},
     {1, 1, 0.5f, 0.5f}},
    {"sire and dam the same base animal", {{0, 0}, {1, 1}}, {0, 0.5f}, {1, 0.5f}},
    {"sire and dam the same inbred animal",
     {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {5, 5}},
     {0, 0, 0, 0, 0.25f, 0.625f},
     {1, 1, 0.5f, 0.5f, 0.5f, 0.375f}},
    // Full-sib matings over two generations: 7 is the offspring of the
    // consecutive full sibs 5 and 6.
    {"fullsib-chain-7.ped", {}, {0, 0, 0, 0, 0.25f, 0.25f, 0.375f}, {1, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.375f}},
    // The textbook example: 4 has only its sire, 6 a parent and grandparent
    // in common.
    {"textbook-6.ped", {}, {0, 0, 0, 0, 0.125f, 0.125f}, {1, 1, 0.5f, 0.75f, 0.5f, 15.0f / 32}},
};

TEST(Inbcoe, KnownAnswers) {
  for (const Implementation& impl : implementations)
    for (const KnownAnswer& c : known_answers) {
      SCOPED_TRACE(std::string(impl.name) + ": " + c.what);
      CodedPedigree p = c.parents.empty() ? inb::testing::read_in_birth_order(std::string("known/") + c.what)
                                          : from_parents(c.parents);
      const CodedPedigree before = p;
      run(impl, p);
      ASSERT_EQ(p.n, static_cast<std::int32_t>(c.f.size()));
      EXPECT_EQ(p.fcoef[0], -1.0f);
      for (std::int64_t i = 1; i <= p.n; ++i) {
        EXPECT_EQ(p.fcoef[i], c.f[i - 1]) << "F of " << i;
        EXPECT_EQ(p.dvar[i], c.d[i - 1]) << "D of " << i;
        // The larger parent code in the sire slot.
        EXPECT_EQ(p.sire[i], std::max(before.sire[i], before.dam[i])) << i;
        EXPECT_EQ(p.dam[i], std::min(before.sire[i], before.dam[i])) << i;
      }
    }
}

// Animals 1 .. nknown come with their coefficients; a value planted there
// that the traversal would never give shows whether the next animal took
// its coefficient from the one before it.
TEST(Inbcoe, FullSibJustBeforeIsCopied) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::int64_t, std::int64_t>> parents;  // the last one is computed
    float expected;
  };
  const float planted = 0.3f;  // in place of 0.25 for animal 5
  const Case cases[] = {
      {"same roles", {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {3, 4}}, planted},
      {"roles exchanged", {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {4, 3}}, planted},
      {"a full sib two codes back", {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {1, 2}, {4, 3}}, 0.25f},
      {"only one parent the same", {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {3, 2}}, 0.25f},
  };
  for (const Implementation& impl : implementations)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(impl.name) + ": " + c.what);
      CodedPedigree p = from_parents(c.parents);
      p.fcoef[5] = planted;
      run(impl, p, 5);
      EXPECT_EQ(p.fcoef[p.n], c.expected);
    }
}

std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> b;
  for (float x : v) b.push_back(std::bit_cast<std::uint32_t>(x));
  return b;
}

// Runs every routine on a copy of p and compares everything they leave with
// what the step-by-step one leaves.
void expect_bit_identical(const CodedPedigree& p, std::int32_t nknown = 0) {
  CodedPedigree slow = p;
  run(step_by_step, slow, nknown);
  const std::vector<std::uint32_t> fs = bits(slow.fcoef), ds = bits(slow.dvar);
  for (const Implementation& impl : implementations) {
    if (&impl == &step_by_step) continue;
    SCOPED_TRACE(impl.name);
    CodedPedigree fast = p;
    run(impl, fast, nknown);
    EXPECT_EQ(fast.sire, slow.sire);
    EXPECT_EQ(fast.dam, slow.dam);
    const std::vector<std::uint32_t> ff = bits(fast.fcoef), df = bits(fast.dvar);
    for (std::size_t i = 0; i < ff.size(); ++i) {
      ASSERT_EQ(ff[i], fs[i]) << "F of " << i << ": " << fast.fcoef[i] << " vs " << slow.fcoef[i];
      ASSERT_EQ(df[i], ds[i]) << "D of " << i << ": " << fast.dvar[i] << " vs " << slow.dvar[i];
    }
  }
}

TEST(Inbcoe, BitIdenticalToStepByStep) {
  using namespace inb::testing;
  struct Shape {
    const char* what;
    CodedPedigree p;
  };
  const Shape shapes[] = {
      {"random parents, recent", random_parents(3000, 150, 5, 11)},
      {"random parents, anywhere", random_parents(1500, 1500, 10, 12)},
      {"many unknown parents", random_parents(3000, 400, 60, 13)},
      {"tight small population", random_parents(1200, 12, 2, 14)},
      {"large full-sib families", full_sib_families(3000, 15)},
      {"deep line", deep_line(1500, 16)},
      {"arrui herd", read_in_birth_order("real/arrui.ped")},
      {"dama herd", read_in_birth_order("real/dama.ped")},
      {"no animals", CodedPedigree(0)},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    expect_bit_identical(s.p);
  }
}

TEST(Inbcoe, BitIdenticalWithLeadingKnownAnimals) {
  CodedPedigree p = inb::testing::random_parents(1200, 100, 5, 21);
  CodedPedigree first = p;
  run(step_by_step, first);
  // The first 700 come with coefficients (slightly off, so that they tell),
  // the parents as they were.
  for (std::int64_t i = 1; i <= 700; ++i) p.fcoef[i] = first.fcoef[i] * 0.75f + 0.01f;
  expect_bit_identical(p, 700);
}

TEST(Inbcoe, NoAnimals) {
  for (const Implementation& impl : implementations) {
    SCOPED_TRACE(impl.name);
    CodedPedigree p(0);
    p.fcoef[0] = 7.0f;
    run(impl, p);
    EXPECT_EQ(p.fcoef[0], -1.0f);
  }
}

// n base animals; the console text that the run leaves.
std::string progress_of(const Implementation& impl, std::int32_t n) {
  CodedPedigree p(n);
  inb::Io io = inb::Io::in_memory("");
  impl.run(io, p.n, 0, p.sire, p.dam, p.dvar, p.fcoef);
  return io.console_text();
}

std::string progress_line(const inb::Message& label, const char* count10) {
  return std::string(label.bytes) + count10 + "\r\n";
}

TEST(Inbcoe, ProgressLines) {
  using inb::msg::progress_first;
  using inb::msg::progress_next;
  struct Case {
    std::int32_t n;
    std::string expected;
  };
  const Case cases[] = {
      {99999, ""},
      {100000, progress_line(progress_first, "    100000")},
      {110001, progress_line(progress_first, "    100000") + progress_line(progress_next, "    110000")},
      // 80 % of 200,001 is 160,000.8
      {200001, progress_line(progress_first, "    160000") + progress_line(progress_next, "    170000") +
                   progress_line(progress_next, "    180000") + progress_line(progress_next, "    190000") +
                   progress_line(progress_next, "    200000")},
  };
  for (const Implementation& impl : implementations)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(impl.name) + ", n = " + std::to_string(c.n));
      EXPECT_EQ(progress_of(impl, c.n), c.expected);
    }
}

}  // namespace

// Every kernel the processor has, with 8 and 32 lanes, small and usual
// blocks and tables, on one thread and on four: bit for bit the step-by-step
// routine's results, on pedigrees that stress the lanes.
TEST(Inbcoe, EveryKernelBitIdenticalToStepByStep) {
  using namespace inb::testing;
  struct Shape {
    const char* what;
    CodedPedigree p;
  };
  // A lane of a group that runs dry early: every third animal has base
  // parents, the others a long ancestry.
  CodedPedigree dry = random_parents(2500, 300, 3, 31);
  for (std::int64_t i = 3; i <= dry.n; i += 3) dry.sire[i] = dry.dam[i] = i % 2 == 0 ? 1 : 0;
  const Shape shapes[] = {
      {"parents just before their offspring, in the same group", random_parents(2000, 4, 5, 32)},
      {"parents in the same block", random_parents(2000, 60, 5, 33)},
      {"full-sib runs", full_sib_families(2000, 34)},
      {"lanes that run dry early", dry},
      {"many unknown parents", random_parents(3000, 400, 60, 35)},
      {"a line of 124 generations, weights down to 2^-123", deep_line(124, 36)},
      {"a line of 1500 generations, weights underflowing", deep_line(1500, 37)},
      {"dama herd", read_in_birth_order("real/dama.ped")},
  };
  struct Layout {
    std::int32_t block, rows, keep;
    int threads;
  };
  // Usual; small blocks, each with a table of its own or the tables kept,
  // the threads waiting for each other's animals; tables so small that
  // blocks are cut, tables are given up to make room, and some animals are
  // traversed by themselves.
  const Layout layouts[] = {{0, 0, 0, 1}, {0, 0, 0, 4}, {37, 0, 1, 1}, {37, 0, 0, 4}, {200, 30, 0, 4}};
  const std::vector<inb::SweepKernel> kernels = inb::testing::kernels_here();
  for (const Shape& s : shapes) {
    CodedPedigree slow = s.p;
    run(step_by_step, slow);
    const std::vector<std::uint32_t> fs = bits(slow.fcoef), ds = bits(slow.dvar);
    for (const inb::SweepKernel k : kernels)
      for (const int lanes : {8, 32})  // 16 in the listed sweeps' own test
        for (const Layout& l : layouts) {
          const int threads = l.threads;
          SCOPED_TRACE(std::string(s.what) + ", " + inb::kernel_name(k) + ", " + std::to_string(lanes) +
                       " lanes, block " + std::to_string(l.block) + ", rows " + std::to_string(l.rows) +
                       ", keep " + std::to_string(l.keep) + ", " +
                       std::to_string(threads) + " thread(s)");
          inb::InbcoeCounts counts;
          inb::InbcoeTuning tuning;
          tuning.kernel = k;
          tuning.lanes = lanes;
          tuning.block = l.block;
          tuning.rows = l.rows;
          tuning.keep = l.keep;
          tuning.counts = &counts;
          CodedPedigree fast = s.p;
          inb::Io io = inb::Io::in_memory("");
          inb::inbcoe(io, fast.n, 0, fast.sire, fast.dam, fast.dvar, fast.fcoef, threads, tuning);
          EXPECT_EQ(fast.sire, slow.sire);
          EXPECT_EQ(fast.dam, slow.dam);
          const std::vector<std::uint32_t> ff = bits(fast.fcoef), df = bits(fast.dvar);
          for (std::size_t i = 0; i < ff.size(); ++i) {
            ASSERT_EQ(ff[i], fs[i]) << "F of " << i << ": " << fast.fcoef[i] << " vs " << slow.fcoef[i];
            ASSERT_EQ(df[i], ds[i]) << "D of " << i << ": " << fast.dvar[i] << " vs " << slow.dvar[i];
          }
          if (l.rows > 0 && s.p.n > 200) {
            EXPECT_GT(counts.alone, 0) << "some animals traversed by themselves";
          }
        }
  }
}

// Weights are added in single precision only where every nonzero weight
// is a normal float whose halves are too: lines of at most 124 generations.
TEST(Inbcoe, SinglePrecisionAddsUpTo124Generations) {
  for (const std::int32_t generations : {2, 124, 125, 400}) {
    SCOPED_TRACE(generations);
    CodedPedigree p = inb::testing::deep_line(generations, 41);
    inb::InbcoeCounts counts;
    inb::InbcoeTuning tuning;
    tuning.counts = &counts;
    inb::Io io = inb::Io::in_memory("");
    inb::inbcoe(io, p.n, 0, p.sire, p.dam, p.dvar, p.fcoef, 1, tuning);
    EXPECT_EQ(counts.float_adds, generations <= 124);
  }
}

// Left to choose, inbcoe times the kernels the processor has and goes on
// with one of them, never one the processor lacks (the feature mask hides
// AVX-512, then AVX2 as well), with the step-by-step routine's results.
TEST(Inbcoe, TimedKernelChoiceKeepsToTheAvailableKernels) {
  const CodedPedigree p = inb::testing::random_parents(3000, 100, 5, 51);  // enough sweeps to time them
  CodedPedigree slow = p;
  run(step_by_step, slow);
  constexpr unsigned avx2 = 1u << static_cast<unsigned>(inb::SweepKernel::avx2);
  constexpr unsigned avx512 = 1u << static_cast<unsigned>(inb::SweepKernel::avx512);
  struct Mask {
    const char* what;
    unsigned allowed;
  };
  for (const Mask m : {Mask{"every kernel", ~0u}, Mask{"no AVX-512", avx2}, Mask{"plain only", 0u}}) {
    SCOPED_TRACE(m.what);
    inb::allow_kernels_for_tests(m.allowed);
    EXPECT_FALSE(m.allowed == 0 && inb::kernel_available(inb::SweepKernel::avx2));
    EXPECT_FALSE((m.allowed & avx512) == 0 && inb::kernel_available(inb::SweepKernel::avx512));
    EXPECT_NE(inb::best_kernel(), inb::SweepKernel::avx2) << "AVX2 is never the untimed choice";
    for (const int threads : {1, 3}) {
      inb::InbcoeCounts counts;
      inb::InbcoeTuning tuning;
      tuning.counts = &counts;
      CodedPedigree fast = p;
      inb::Io io = inb::Io::in_memory("");
      inb::inbcoe(io, fast.n, 0, fast.sire, fast.dam, fast.dvar, fast.fcoef, threads, tuning);
      EXPECT_TRUE(inb::kernel_available(counts.kernel)) << inb::kernel_name(counts.kernel);
      EXPECT_NE(counts.kernel, inb::SweepKernel::automatic);
      EXPECT_EQ(bits(fast.fcoef), bits(slow.fcoef));
      EXPECT_EQ(bits(fast.dvar), bits(slow.dvar));
    }
  }
  inb::allow_kernels_for_tests(~0u);

  // The plain kernel (first) stays unless another is faster by more than 5 %.
  struct Times {
    std::vector<double> best;
    int chosen;
  };
  const Times times[] = {{{1.0}, 0},           {{1.0, 0.97}, 0},      {{1.0, 1.3}, 0},
                         {{1.0, 0.9}, 1},      {{1.0, 0.9, 0.8}, 2},  {{1.0, 0.8, 0.9}, 1},
                         {{1.0, 1.2, 0.5}, 2}, {{1.0, 0.96, 0.99}, 0}};
  for (const Times& t : times) EXPECT_EQ(inb::faster_than_plain(t.best), t.chosen);
}
