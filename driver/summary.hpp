#pragma once
// The summary of a run (--summary): a short report in plain English text of
// the inbreeding of the animals, over the coefficient classes and the
// generations, and of the pairs and matings.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "driver/mating_pass.hpp"
#include "driver/run_settings.hpp"
#include "support/records/record_io.hpp"

namespace inb {

class RunSummary {
 public:
  // After inbcoe, on the coded pedigree of N = nped + nadd animals: parent
  // codes (0 unknown), coefficients F0(1 .. N), IN(c) the input positions of
  // the file's animals (codes nadd+1 .. N).
  void take_coefficients(Io& io, std::int32_t nped, std::int32_t nadd, std::span<const std::int64_t> in,
                         std::span<const std::int64_t> p1, std::span<const std::int64_t> p2, std::span<const float> f0);
  // With the rows in file order (IN the numbers as written): the number of
  // the animal with the largest coefficient.
  void take_numbers(std::span<const std::int64_t> in);

  // The report, UTF-8 with LF line ends.
  std::string text(const RunSettings& settings, const PairFigures* pairs, const MatingFigures* matings) const;

 private:
  std::int64_t nped_ = 0, nadd_ = 0;
  std::int64_t inbred_ = 0;
  double sum_ = 0.0, inbred_sum_ = 0.0;
  float largest_ = 0.0f;
  std::int64_t largest_row_ = 0;  // the row of the result file in file order, 0 when none is inbred
  std::int64_t largest_number_ = 0;
  std::int64_t classes_[5] = {};
  std::vector<std::int64_t> generation_count_;
  std::vector<double> generation_sum_;
};

// Writes the report to the summary file (a result file, replaced only when
// complete) or, for "-", to standard error.
void write_summary(Io& io, const RunSettings& settings, const std::string& text);

}  // namespace inb
