#pragma once
// The parameters of the model (described in model.hpp).
#include <array>
#include <cstdint>

namespace pedigree_gen {

constexpr int kYears = 30;                     // domestic birth years
constexpr double kBirthGrowth = 1.0;           // growth of births per year over the period
constexpr double kFounderCowShare = 0.03;      // base-population cows, share of domestic records
constexpr int kFounderCowYears = 12;           // ... born in years -12..-1
constexpr int kFounderBullYears = 5;           // founder AI bulls, in years of intake
constexpr double kUnknownSireFirst = 0.16;     // chance of an unknown sire in year 0
constexpr double kUnknownSireLast = 0.05;      // ... in the last year
constexpr double kUnknownDamFirst = 0.10;      // chance of an unknown dam in year 0
constexpr double kUnknownDamLast = 0.02;       // ... in the last year
constexpr double kUnlistedDam = 0.017;         // chance of an unlisted dam
constexpr double kUnlistedDamReuse = 0.1;      // ... being one already used (shared)
constexpr int kUnlistedRing = 64;              // recently used unlisted numbers kept for reuse
constexpr double kEmbryoTransfer = 0.01;       // chance that a calf starts an ET group
constexpr double kETExtra = 2.0;               // mean group size beyond 2
constexpr int kETMax = 10;                     // largest ET group
constexpr std::array<double, 11> kDamAge = {   // ages 2..12 of dams at calving
    0.24, 0.22, 0.18, 0.13, 0.09, 0.06, 0.04, 0.02, 0.01, 0.005, 0.005};
constexpr std::array<double, 5> kBullDamAge = {0.20, 0.30, 0.25, 0.15, 0.10};  // ages 2..6
constexpr double kImportShare = 0.3;           // share of them imported
constexpr double kMeritAlpha = 1.3;            // Pareto tail index of bull merit
constexpr double kMeritCap = 1000;             // largest merit
constexpr double kTestUse = 0.3;               // weight of a bull in its first year of service
constexpr double kEliteExponent = 1.5;         // sires of sons: drawn by weight^this
constexpr double kContractET = 0.5;            // bull-dam matings done by ET
constexpr int kServiceMin = 3, kServiceMax = 8;              // years in service, domestic bulls
constexpr int kImportServiceMin = 2, kImportServiceMax = 6;  // ... imported bulls
constexpr int kForeignListedYears = 50;        // foreign ancestors listed from year -50 on
constexpr int kForeignBurnIn = 15;             // years the nucleus runs before that
constexpr double kForeignBullsPerImport = 4.0; // nucleus bulls born per year, per import per year
constexpr int64_t kNucleusReference = 2'000'000;  // the nucleus is sized as for a file of this many records
constexpr int kForeignCowsPerBull = 5;         // nucleus cows born per nucleus bull
constexpr double kForeignET = 0.25;            // chance of a full sib of the animal born before
constexpr int kImportAgeMin = 3, kImportAgeMax = 8;  // age of imported bulls
constexpr double kOldBullKnown = 0.8;          // unlisted old foreign sires given by number
constexpr double kOldCowKnown = 0.3;           // unlisted old foreign dams given by number
constexpr int kDomesticHerdSize = 1500;        // records per domestic herd (mean)
constexpr int kDaysPerYear = 365;

// What sets the two shapes of pedigree apart: how many sires there are and
// how many calves each has.
struct Shape {
  double new_bulls_per_birth;    // AI bulls entering service per calf born
  double natural_service;        // chance of a listed natural-service sire
  double natural_service_reuse;  // ... being one used before (a herd bull)
  double unlisted_sire;          // chance of an unlisted natural-service sire
  double unlisted_sire_reuse;    // ... being one already used (shared)
  // The rates above are those of a file of kSireReference records; a file
  // of n records takes in new sires (AI bulls, herd bulls, unlisted sires)
  // at (max(n, kSireScaleFrom) / kSireReference)^(sire_exponent - 1) times
  // them (model.hpp), so that each kind of sire grows as n^sire_exponent.
  double sire_exponent;          // 1: sires in proportion to the records
};

constexpr int64_t kSireReference = 1'000'000;  // the Shape's rates are those of a file of this many records
constexpr int64_t kSireScaleFrom = 100'000;    // smaller files take in new sires at the rates of this many records

// Many sires with small families: natural-service bulls used about once;
// the sires in proportion to the records.
constexpr Shape kManySires = {1.0 / 300, 0.06, 0.0, 0.025, 0.7, 1.0};
// Few sires with large families, as in national populations bred by
// artificial insemination: fewer AI bulls, natural service rare and by herd
// bulls used again and again; a bull stud, and herd bulls, that grow less
// than the population (each kind of sire as n^0.57; with the foreign
// ancestors, which grow less, a file 8.6 times as large has 3.0 times the
// sires: 13,341 at 1,000,000 records, 40,345 at 8,600,000).
constexpr Shape kFewSires = {1.0 / 400, 0.03, 0.75, 0.015, 0.9, 0.57};

// The shape's rates for a file of n records (the rule of sire_exponent);
// the shape itself when its sires grow in proportion.
Shape rates_for(const Shape& shape, int64_t n);

}  // namespace pedigree_gen
