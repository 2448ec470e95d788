#include "pedigree/prepare.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "pedigree/insort_steps.hpp"
#include "support/records/storage.hpp"

namespace inb {
namespace {

void require(bool ok, const char* what) {
  if (!ok) throw std::logic_error(what);
}

}  // namespace

void prepare_pedigree(Io& io, std::int32_t mode, std::int32_t nped, std::int32_t& nadd, std::span<std::int64_t> animal,
                      std::span<std::int64_t> sire, std::span<std::int64_t> dam, std::int32_t parentopt,
                      std::int32_t maxanimals, std::string_view pedigree_file, const prep::Progress::Clock& clock) {
  require(nped >= 0 && nadd >= 0, "prepare_pedigree: negative count");
  // The work arrays, for M = nped + nadd animals as the counts stand on
  // entry: the row list (the file row of each sorted number, later the walk
  // of the loop check), the second scratch array (old positions during a
  // renumbering), the renumbering key, the code map (0 .. M, element 0 the
  // unknown parent) and the list of unlisted parent numbers (1 .. 2 nped).
  const auto m = static_cast<std::size_t>(nped) + static_cast<std::size_t>(nadd);
  WorkArray<std::int64_t> row_list = local_array<std::int64_t>(io, m + 2, "the row list of the pedigree sort");
  WorkArray<std::int64_t> scratch = local_array<std::int64_t>(io, m + 2, "the second scratch array");
  WorkArray<std::int64_t> key = local_array<std::int64_t>(io, m + 1, "the renumbering key");
  WorkArray<std::int64_t> code_map = local_array<std::int64_t>(io, m + 1, "the code map");
  WorkArray<std::int64_t> parent_list =
      local_array<std::int64_t>(io, 2 * static_cast<std::size_t>(nped) + 1, "the list of parent numbers");

  require(animal.size() > static_cast<std::size_t>(nped) && sire.size() > static_cast<std::size_t>(nped) &&
              dam.size() > static_cast<std::size_t>(nped),
          "prepare_pedigree: pedigree arrays shorter than the records");

  prep::Progress progress(io, clock);
  code_map[0] = 0;
  nadd = 0;
  // The first writes to new storage take most of their time in the system
  // (each page is found and cleared then): on several threads, also for the
  // two scratch arrays, which the sort of the numbers would otherwise meet
  // for the first time on one thread.
  prep::in_pieces(1, nped, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t i = a; i <= b; ++i) {
      row_list[static_cast<std::size_t>(i)] = i;
      code_map[static_cast<std::size_t>(i)] = i;
    }
    std::fill(scratch.data() + a, scratch.data() + b + 1, 0);
    std::fill(key.data() + a, key.data() + b + 1, 0);
  });

  prep::check_own_parent(io, nped, animal, sire, dam, pedigree_file);
  progress.at("checking the animal numbers");
  prep::sort_and_check_numbers(io, nped, animal, row_list.span(), key.span(), scratch.span(), pedigree_file);

  progress.at("finding the parents among the animals");
  const prep::ParentWork parents{row_list.span(), code_map.span(), parent_list.span(), key.span(), scratch.span()};
  if (!prep::resolve_unlisted_parents(io, mode, nped, nadd, animal, sire, dam, parentopt, maxanimals, parents,
                                      pedigree_file))
    return;

  const std::int64_t nt = std::int64_t{nped} + nadd;
  progress.at("looking for animals that are their own ancestors");
  prep::check_loops_before_coding(io, nt, nadd, animal, sire, dam,
                                  {scratch.span(), key.span(), code_map.span(), row_list.span()}, pedigree_file);
  progress.at("putting parents before their offspring");
  prep::code_animals(io, nt, nadd, animal, sire, dam, scratch.span(), key.span(), code_map.span(),
                     parent_list.span(), &progress);
  progress.at("checking the sire and dam lines");
  prep::check_loops(io, nt, nadd, animal, sire, dam, scratch.span(), key.span(), row_list.span());
}

}  // namespace inb
