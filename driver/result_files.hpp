#pragma once
#include <functional>

#include "driver/run_settings.hpp"
#include "driver/work_storage.hpp"
#include "support/records/record_io.hpp"

namespace inb {

// The output phase: the coded rows back in file order, the numbers as written
// taken from the pedigree file again, and the inbreeding result file (and for
// form 3 the sorted result file) written, one 80-column line per animal:
// animal, sire and dam numbers in I20 and the coefficient in F20.6.  Each
// file takes its name once it is complete (see OpenMode::result).
//
// On entry rows 1 .. nadd are the added parents (IN their numbers) and rows
// nadd+1 .. N the file's animals in code order (IN their input positions);
// F0(1 .. N) the coefficients.  P1, P2 and D are overwritten.
// in_file_order, when given, is called once the rows are in file order with
// the numbers as written (added parents first), before any file is written.
void write_result_files(Io& io, const RunSettings& settings, WorkStorage& work, std::int32_t nadd,
                        const std::function<void(const WorkStorage&)>& in_file_order = {});

}  // namespace inb
