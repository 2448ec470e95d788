// Relationship of a pair through a virtual offspring: known answers for the
// fast routine and the step-by-step one, and bit identity of the two, with
// the work arrays kept from pair to pair or obtained afresh.
#include "coefficients/rlscoe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>

#include "coefficients/inbcoe.hpp"
#include "testing/coded_pedigree.hpp"
#include "testing/inbcoe_reference.hpp"

namespace {

using inb::testing::CodedPedigree;

// The pedigree with its coefficients, as the relationship pass finds it.
CodedPedigree prepared(CodedPedigree p) {
  inb::Io io = inb::Io::in_memory("");
  // The step-by-step routine fills dvar and fcoef, so the routines under test start from
  // coefficients that do not come from fast code.
  inb::reference::inbcoe(io, p.n, 0, p.sire, p.dam, p.dvar, p.fcoef);
  return p;
}

// What a routine leaves for the virtual offspring: f is its inbreeding coefficient, half the
// relationship of the pair, and d its entry in dvar.
struct Result {
  std::int64_t sire, dam;  // slot n+1 afterwards
  float d, f;
};

// The first two ways call the fast routine, with the caller's workspace or without one; the third
// calls the reference that they are measured against.
enum class Way { kept_workspace, plain, step_by_step };
const Way all_ways[] = {Way::kept_workspace, Way::plain, Way::step_by_step};
const char* name(Way w) {
  return w == Way::kept_workspace ? "kept workspace" : w == Way::plain ? "plain" : "step by step";
}

// Makes a and b the parents of a virtual offspring in slot n + 1, runs one routine and returns
// that slot. The pedigree is changed in slots 0 and n + 1, which each call sets anew, so one
// pedigree serves many pairs. The workspace is used by kept_workspace alone and may be null
// otherwise.
Result relationship(inb::Io& io, CodedPedigree& p, std::int64_t a, std::int64_t b, Way way,
                    inb::RelationshipWorkspace* work) {
  const std::size_t v = p.n + 1u;
  p.sire[v] = a;
  p.dam[v] = b;
  // Wrong values are planted in slot 0 and in the offspring's results, so a routine that fails to
  // set them itself is caught.
  p.fcoef[0] = 5.0f;
  p.dvar[v] = p.fcoef[v] = 9.0f;
  if (way == Way::kept_workspace)
    inb::rlscoe(io, p.n, p.sire, p.dam, p.dvar, p.fcoef, *work);
  else if (way == Way::plain)
    inb::rlscoe(io, p.n, p.sire, p.dam, p.dvar, p.fcoef);
  else
    inb::reference::rlscoe(io, p.n, p.sire, p.dam, p.dvar, p.fcoef);
  EXPECT_EQ(p.fcoef[0], -1.0f);
  return {p.sire[v], p.dam[v], p.dvar[v], p.fcoef[v]};
}

TEST(Rlscoe, KnownAnswers) {
  // 1, 2, 3 base; 4 and 5 full sibs of 1 x 2; 6 a half sib of them (1 x 3);
  // 7 = 4 x 3, a grandchild of 1 and 2; 8 = 4 x 5, inbred 0.25.
  CodedPedigree family =
      prepared(inb::testing::from_parents({{0, 0}, {0, 0}, {0, 0}, {1, 2}, {2, 1}, {1, 3}, {4, 3}, {4, 5}}));
  CodedPedigree textbook = prepared(inb::testing::read_in_birth_order("known/textbook-6.ped"));
  struct Case {
    const char* what;
    CodedPedigree* p;
    std::int64_t a, b;
    float f, d;
  };
  // The answers are sums of powers of two, so floats can be compared exactly. For 4 and 8, the
  // relationship is half of 4 with itself (1) plus 4 with 5 (0.5), which is 0.75, so f is 0.375.
  // With 8 inbred 0.25, d is 0.5 - 0.25 * (0 + 0.25) = 0.4375.
  const Case cases[] = {
      {"the same base animal twice", &family, 1, 1, 0.5f, 0.5f},
      {"the same inbred animal twice", &family, 8, 8, 0.625f, 0.375f},
      {"parent and offspring", &family, 1, 4, 0.25f, 0.5f},
      {"offspring and parent", &family, 4, 1, 0.25f, 0.5f},
      {"full sibs", &family, 5, 4, 0.25f, 0.5f},
      {"half sibs", &family, 4, 6, 0.125f, 0.5f},
      {"grandparent and grandchild", &family, 7, 2, 0.125f, 0.5f},
      {"two base animals", &family, 3, 2, 0.0f, 0.5f},
      {"unrelated", &family, 3, 5, 0.0f, 0.5f},
      {"inbred animal and its sire", &family, 4, 8, 0.375f, 0.4375f},
      {"textbook 5 and 6", &textbook, 5, 6, 0.34375f, 0.4375f},
      {"textbook 3 and 4", &textbook, 3, 4, 0.125f, 0.5f},
      {"textbook 2 and 6", &textbook, 6, 2, 0.3125f, 0.46875f},
      {"textbook 1 and 5", &textbook, 1, 5, 0.25f, 0.46875f},
  };
  for (Way way : all_ways)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name(way)) + ": " + c.what);
      inb::Io io = inb::Io::in_memory("");
      inb::RelationshipWorkspace work(io, c.p->n);
      const Result r = relationship(io, *c.p, c.a, c.b, way, &work);
      EXPECT_EQ(r.f, c.f);
      EXPECT_EQ(r.d, c.d);
      // The larger code must end up as sire whichever way round the pair was given; the table has
      // both orders.
      EXPECT_EQ(r.sire, std::max(c.a, c.b));
      EXPECT_EQ(r.dam, std::min(c.a, c.b));
      EXPECT_EQ(io.console_text(), "");
    }
}

TEST(Rlscoe, BitIdenticalToStepByStep) {
  using namespace inb::testing;
  struct Shape {
    const char* what;
    CodedPedigree p;
  };
  Shape shapes[] = {
      {"random parents", prepared(random_parents(3000, 150, 5, 31))},
      {"many unknown parents", prepared(random_parents(2000, 400, 60, 32))},
      {"tight small population", prepared(random_parents(800, 12, 2, 33))},
      {"large full-sib families", prepared(full_sib_families(2000, 34))},
      {"deep line", prepared(deep_line(1500, 35))},
      {"arrui herd", prepared(read_in_birth_order("real/arrui.ped"))},
      {"dama herd", prepared(read_in_birth_order("real/dama.ped"))},
  };
  for (Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    const CodedPedigree before = s.p;
    Random r(s.p.n);
    inb::Io io = inb::Io::in_memory("");
    // One workspace serves all 200 pairs of a shape, so anything a pair leaves behind in it would
    // spoil a later result.
    inb::RelationshipWorkspace work(io, s.p.n);
    for (int pair = 0; pair < 200; ++pair) {
      // Now and then the same animal twice; late animals, whose ancestries
      // are deep, more often.
      const std::int64_t a = s.p.n - r.below(r.chance(50) ? 50 : s.p.n);
      const std::int64_t b = r.chance(10) ? a : 1 + r.below(s.p.n);
      // Pairs 0, 10, 20 and so on take the overload without a workspace, 20 of the 200.
      const Way fast = pair % 10 == 0 ? Way::plain : Way::kept_workspace;
      const Result x = relationship(io, s.p, a, b, fast, &work);
      const Result y = relationship(io, s.p, a, b, Way::step_by_step, nullptr);
      // Comparing bits is stricter than comparing values: 0.0 and -0.0 would count as different.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(x.f), std::bit_cast<std::uint32_t>(y.f))
          << a << " and " << b << ": " << x.f << " vs " << y.f;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(x.d), std::bit_cast<std::uint32_t>(y.d)) << a << " and " << b;
      ASSERT_EQ(x.sire, y.sire);
      ASSERT_EQ(x.dam, y.dam);
    }
    // The real animals are only read.
    const std::size_t v = s.p.n + 1u;
    // Slots 0 and n + 1 are left out because relationship() writes to them.
    for (std::size_t i = 1; i < v; ++i) {
      ASSERT_EQ(s.p.sire[i], before.sire[i]);
      ASSERT_EQ(s.p.dam[i], before.dam[i]);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(s.p.dvar[i]), std::bit_cast<std::uint32_t>(before.dvar[i]));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(s.p.fcoef[i]), std::bit_cast<std::uint32_t>(before.fcoef[i]));
    }
  }
}

}  // namespace
