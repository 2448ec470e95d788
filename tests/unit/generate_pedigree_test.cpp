// The seeded pedigree generator: the same arguments give the same records,
// parents are born before their offspring, and its two shapes have the
// families of sires they are made for.
#include "testing/generate_pedigree/model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "testing/generate_pedigree/file_order.hpp"

namespace {

using pedigree_gen::Generated;
using pedigree_gen::Records;

// Sires with progeny (listed and unlisted numbers) and their progeny.
struct Families {
  std::int64_t sires = 0, progeny = 0, largest = 0;
};

Families families(const Records& rec) {
  std::vector<std::int32_t> listed(rec.size(), 0), unlisted(rec.unlisted.size(), 0);
  for (std::size_t i = 0; i < rec.size(); ++i) {
    if (rec.sire[i] >= 0) ++listed[static_cast<std::size_t>(rec.sire[i])];
    if (rec.sire[i] <= -2) ++unlisted[static_cast<std::size_t>(-2 - rec.sire[i])];
  }
  Families f;
  for (const std::vector<std::int32_t>* v : {&listed, &unlisted})
    for (const std::int32_t c : *v)
      if (c > 0) ++f.sires, f.progeny += c, f.largest = std::max<std::int64_t>(f.largest, c);
  return f;
}

bool same_records(const Records& a, const Records& b) {
  return a.number == b.number && a.sire == b.sire && a.dam == b.dam && a.day == b.day && a.tag == b.tag &&
         a.unlisted == b.unlisted;
}

TEST(GeneratePedigree, EachShapeIsSeededAndListsParentsBeforeOffspring) {
  for (const pedigree_gen::Shape* shape : {&pedigree_gen::kManySires, &pedigree_gen::kFewSires}) {
    SCOPED_TRACE(shape == &pedigree_gen::kFewSires ? "few sires" : "many sires");
    const Generated a = pedigree_gen::generate(50000, 3, false, *shape);
    const Generated again = pedigree_gen::generate(50000, 3, false, *shape);
    const Generated other = pedigree_gen::generate(50000, 4, false, *shape);
    ASSERT_EQ(a.rec.size(), 50000u);
    EXPECT_TRUE(same_records(a.rec, again.rec));
    EXPECT_FALSE(same_records(a.rec, other.rec));
    // Every listed parent is born before its offspring (in an earlier
    // year), so the birth order lists parents first.
    const std::vector<std::int32_t> birth = pedigree_gen::birth_order(a.rec);
    std::vector<std::int32_t> place(birth.size());
    for (std::size_t k = 0; k < birth.size(); ++k)
      place[static_cast<std::size_t>(birth[k])] = static_cast<std::int32_t>(k);
    std::int64_t late = 0;
    for (std::size_t i = 0; i < a.rec.size(); ++i)
      for (const std::int32_t p : {a.rec.sire[i], a.rec.dam[i]})
        if (p >= 0 &&
            (place[static_cast<std::size_t>(p)] >= place[i] || a.rec.day[static_cast<std::size_t>(p)] >= a.rec.day[i]))
          ++late;
    EXPECT_EQ(late, 0);
  }
}

TEST(GeneratePedigree, FewSiresHaveLargeFamiliesGrowingLessThanTheAnimals) {
  // National populations bred by artificial insemination: few sires with
  // large families, their number growing as about the 0.57th power of the
  // animals (13,341 sires with progeny at 1,000,000 animals, 40,345 at
  // 8,600,000); the other shape has natural-service bulls with a calf or two
  // besides, in proportion to the animals.  Four times the animals: 4^0.57
  // = 2.2 times the sires, against 4 in proportion.
  struct Case {
    const char* name;
    const pedigree_gen::Shape* shape;
    std::int64_t sires_min, sires_max;  // at 500,000 animals
    double per_sire_min, per_sire_max;  // progeny a sire, ditto
    double growth_min, growth_max;      // sires at 500,000 over sires at 125,000
    std::int64_t largest_min;           // the largest family at 500,000
  };
  const Case cases[] = {
      {"few sires", &pedigree_gen::kFewSires, 8000, 10000, 43.0, 55.0, 1.9, 2.6, 5000},
      {"many sires", &pedigree_gen::kManySires, 25000, 40000, 10.0, 20.0, 3.6, 4.4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Families small = families(pedigree_gen::generate(125000, 1, false, *c.shape).rec);
    const Families large = families(pedigree_gen::generate(500000, 1, false, *c.shape).rec);
    EXPECT_GE(large.sires, c.sires_min);
    EXPECT_LE(large.sires, c.sires_max);
    const double per_sire = static_cast<double>(large.progeny) / static_cast<double>(large.sires);
    EXPECT_GE(per_sire, c.per_sire_min);
    EXPECT_LE(per_sire, c.per_sire_max);
    const double growth = static_cast<double>(large.sires) / static_cast<double>(small.sires);
    EXPECT_GE(growth, c.growth_min);
    EXPECT_LE(growth, c.growth_max);
    EXPECT_GE(large.largest, c.largest_min);
  }
}

}  // namespace
