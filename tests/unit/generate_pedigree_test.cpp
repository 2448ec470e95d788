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

TEST(GeneratePedigree, FewSiresHaveLargeFamiliesManySiresSmallOnes) {
  // National populations bred by artificial insemination: at 1,000,000
  // animals about 12,000 sires with progeny, 66 a sire, the sires growing
  // with the animals (a quarter of that here); the other shape has
  // natural-service bulls with a calf or two besides.
  const Families few = families(pedigree_gen::generate(250000, 1, false, pedigree_gen::kFewSires).rec);
  EXPECT_GE(few.sires, 11000 / 4);
  EXPECT_LE(few.sires, 14500 / 4);
  EXPECT_NEAR(static_cast<double>(few.progeny) / static_cast<double>(few.sires), 66.0, 8.0);
  EXPECT_GE(few.largest, 2500);
  const Families many = families(pedigree_gen::generate(250000, 1, false, pedigree_gen::kManySires).rec);
  EXPECT_GE(many.sires, 50000 / 4);
  EXPECT_LE(static_cast<double>(many.progeny) / static_cast<double>(many.sires), 20.0);
}

}  // namespace
