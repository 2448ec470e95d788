#pragma once
// The model of the generated pedigrees
// ------------------------------------
// Time runs in birth years; domestic calves are born in years 0..kYears-1,
// on a random day of the year.  Every record is born at least one year after
// its parents, so sorting by birth date puts parents before offspring.
//
// Base population.  kFounderCowShare of the domestic records are cows born in
// years -kFounderCowYears..-1 with unknown parents; they are the dams of the
// first years.  kFounderBullYears years' worth of AI bulls with unknown
// parents are in service at year 0.
//
// Domestic births.  The number born per year grows linearly, the last year
// having (1 + kBirthGrowth) times the births of the first.  An ordinary calf
// gets:
//   - a dam: unknown with a chance falling linearly from kUnknownDamFirst in
//     year 0 to kUnknownDamLast in the last year; an unlisted cow with chance
//     kUnlistedDam (a new number, or with chance kUnlistedDamReuse one of the
//     kUnlistedRing numbers used last); otherwise a cow of age a (kDamAge, 2 to
//     12 years), drawn uniformly among the females born in year y - a.  Cows
//     thus calve over many years.
//   - a sire: unknown with a chance falling from kUnknownSireFirst to
//     kUnknownSireLast; an unlisted natural-service bull with chance
//     unlisted_sire (reused, i.e. shared, with chance unlisted_sire_reuse);
//     a listed natural-service bull (a male born 1 to 4 years before, or
//     with chance natural_service_reuse one of the kUnlistedRing such bulls
//     used last) with chance natural_service; otherwise an AI bull.  These
//     chances and the rate of new AI bulls are the Shape's (parameters.hpp).
//   - with chance kEmbryoTransfer the calf starts an embryo-transfer group:
//     2 + geometric(kETExtra) full sibs (at most kETMax) of an AI sire and a
//     listed cow of 2 to 6 years (kBullDamAge), born the same day.
//   The calf is born in the dam's herd (a random herd if the dam is not a
//   listed domestic cow) and is male or female with equal chance.
//
// AI bulls.  Each year new_bulls_per_birth new AI bulls per calf born (at
// least one; the rate for the file's size, below) enter service.  A share kImportShare of them are imported (below); the others are
// domestic sons born two years before from bull-dam matings: the sire an AI
// bull drawn with weight (use)^kEliteExponent, the dam a cow of 2 to 6
// years (kBullDamAge), by embryo transfer (a full-sib group) with chance
// kContractET.  A
// bull has a merit drawn from a Pareto law with tail index kMeritAlpha
// (capped at kMeritCap) and stays in service kServiceMin..kServiceMax years
// (imports kImportServiceMin..kImportServiceMax); its weight in the draw of AI
// sires is its merit, times kTestUse in its first (test) year.  The heavy tail
// makes a few bulls the sires of a large part of a year's calves.
//
// How the sires grow with the file.  The Shape's rates of new sires (new AI
// bulls per calf, 1 - natural_service_reuse, 1 - unlisted_sire_reuse) are
// those of a file of kSireReference records.  A file of n records uses them
// times s = (max(n, kSireScaleFrom) / kSireReference)^(sire_exponent - 1),
// a new sire's chance at most 1, so that each kind of sire grows as
// n^sire_exponent: a bull stud, and herd bulls, that grow less than the
// population, each bull used on more cows (a herd bull stays among the
// kUnlistedRing used last for more calves).  The shares of calves by AI,
// natural service and unlisted sires stay the same.
// kManySires has sire_exponent 1 (s = 1: sires in proportion to the
// records); kFewSires 0.57: at 8,600,000 records s = 0.40, at 100,000 and
// below s = 2.7.  The foreign ancestors grow less (the nucleus, below), so
// the file's sires grow somewhat less than n^0.57.
//
// Foreign population.  A nucleus of bulls and elite cows is simulated from
// year -(kForeignListedYears + kForeignBurnIn) on: each year F bulls and
// kForeignCowsPerBull * F cows are born, F = kForeignBullsPerImport times the
// mean number of imports per year of a file of kNucleusReference records (or
// of this file, when it is smaller).  The nucleus stands for the world
// population of the breed: a larger country imports more of its bulls, it
// does not make the foreign pedigree deeper, so the mean number of ancestors
// stays in the same range at every size.  Foreign bulls are in service from the age
// of 2 like the domestic ones (same merit law and weights); sires are drawn
// among them by weight (of bulls: by weight^kEliteExponent), dams uniformly
// among the foreign cows of 2 to 9 years; with chance kForeignET an animal is
// a full sib of the one born before it.  An imported bull is a foreign bull of
// kImportAgeMin..kImportAgeMax years drawn by merit, never imported twice; it
// keeps its merit.  Every foreign ancestor of an imported bull born in year
// -kForeignListedYears or later is added to the file as an animal of its
// own; the parents born before that year are unlisted numbers (bulls with
// chance kOldBullKnown, cows kOldCowKnown; else 0).  Should the foreign part
// exceed a quarter of the file (small files), the latest imports are dropped.
// The rest of the file is the domestic population.
//
// Animal numbers are ear-tag-like: a three-digit country code, a herd number
// and a serial within the herd, 15 to 19 digits depending on the country
// (kDomesticFormats, kForeignFormats), unique by construction; unlisted
// parents get numbers the same way, so they never clash with the animals'.
// Domestic herds hold kDomesticHerdSize records on average.
//
// The parameters are tuned so that a file of 1,000,000 to 20,000,000 animals
// has a mean of 900 to 2,000 ancestors per animal, 25 to 30 generations,
// about a sixth of the records with an unknown parent and about 2% of the
// parent references to unlisted numbers.  Seed 1, order moved, gives
// (ancestors estimated from 2000 animals):
//
//   animals      unknown parent  unlisted refs  generations    ancestors  top sire
//   1,000,000    16.6%           2.01%          max 28, 16.8   1,609      16,355
//   5,000,000    16.6%           1.96%          max 29, 16.5   1,724      63,079
//   19,999,999   16.7%           1.95%          max 29, 14.4   1,071     110,915
//
// (top sire: offspring of the most used sire; 62,237 sires with progeny at
// 1,000,000, median 1; with --unshared-unlisted,
// 19,999,999 records: 1,176 ancestors, max generation 29, no unlisted number
// used twice).  19,999,999 records take about 10 s and 650 MB.
//
// The shape kFewSires (--shape few-sires), seed 1, birth order:
//
//   animals      sires with progeny  progeny a sire  median  most used  AI bulls  ancestors  generations
//   100,000      3,609               24.5            2       4,414      702       690        max 27
//   250,000      6,000               36.7            2       12,525     1,195     1,044      max 29
//   1,000,000    13,341              65.9            4       46,944     2,654     1,548      max 28
//   5,000,000    30,793              142.7           8       172,779    6,699     1,727      max 29
//   8,600,000    40,345              187.3           10      224,851    9,143     1,683      max 29
//
// (seeds 2 and 3: 13,391 and 13,583 sires at 1,000,000, 40,163 and 40,448
// at 8,600,000).
#include <cstdint>

#include "testing/generate_pedigree/parameters.hpp"
#include "testing/generate_pedigree/records.hpp"

namespace pedigree_gen {

struct Generated {
  Records rec;
  int first_year = 0;        // earliest birth year (for the day numbers)
  int64_t foreign = 0;       // listed foreign records
  int64_t imported = 0;      // imported bulls
  int64_t founders = 0;      // domestic base population
  int64_t et_groups = 0;
  int64_t ai_bulls = 0;
};

// The records of a pedigree of n animals; the same arguments always give
// the same records.
Generated generate(int64_t n, uint64_t seed, bool unshared_unlisted, const Shape& shape = kManySires);

}  // namespace pedigree_gen
