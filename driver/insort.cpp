/*
 * Sends a call to the pedigree preparation or to the relationship pass, according to mode.
 * Preparation has to come first in a run, because mode 3 works on the coded pedigree and sizes its
 * work arrays from nped and nadd. Any mode other than 3 goes to preparation.
 */
#include "driver/insort.hpp"

#include <cstddef>

#include "driver/relationship_pass.hpp"
#include "pedigree/prepare.hpp"
#include "support/records/storage.hpp"

namespace inb {

std::int32_t insort(Io& io, std::int32_t mode, std::int32_t nped, std::int32_t& nadd, std::span<std::int64_t> animal,
                    std::span<std::int64_t> sire, std::span<std::int64_t> dam, std::int32_t parentopt,
                    std::int32_t maxanimals, std::span<float> dvar, std::span<float> fcoef,
                    std::span<const TextField> infiles, std::span<const TextField> outfiles,
                    PairFigures* figures) {
  if (mode != 3) {
    prepare_pedigree(io, mode, nped, nadd, animal, sire, dam, parentopt, maxanimals,
                     infiles.size() > 1 ? infiles[1].trimmed() : std::string_view{});
    return 0;
  }
  // The relationship pass's two work arrays, one element beyond the animals
  // for the virtual offspring of a pair.
  const auto m = static_cast<std::size_t>(nped) + static_cast<std::size_t>(nadd);
  // Indices run from 0 to m + 1: with nped 5 and nadd 2, m is 7 and index 8 is the extra element.
  // The pass gets only spans, so both arrays must live until it returns.
  WorkArray<std::int64_t> row_list = local_array<std::int64_t>(io, m + 2, "the row list of the pedigree sort");
  WorkArray<std::int64_t> scratch = local_array<std::int64_t>(io, m + 2, "the second scratch array");
  return relationship_pass(io, nped, nadd, animal, sire, dam, dvar, fcoef, infiles, outfiles, row_list.span(),
                           scratch.span(), std::int64_t{1} << 20, figures);
}

}  // namespace inb
