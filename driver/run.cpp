#include "driver/run.hpp"

#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "coefficients/inbcoe.hpp"
#include "driver/dialogue.hpp"
#include "driver/insort.hpp"
#include "driver/mating_pass.hpp"
#include "driver/pedigree_file.hpp"
#include "driver/pedigree_notes.hpp"
#include "driver/result_files.hpp"
#include "driver/run_settings.hpp"
#include "driver/summary.hpp"
#include "driver/work_storage.hpp"
#include "support/console/console_encoding.hpp"
#include "support/console/messages.hpp"
#include "support/records/record_io.hpp"
#include "support/records/storage.hpp"
#include "support/system/platform.hpp"

namespace inb {
namespace {

// hh時mm分ss.sss秒, two blanks, the phase text.
void time_line(Io& io, const Message& phase) {
  // The text is cut by position: "142305.678" gives 14, 23 and 05.678.
  const std::string t = io.clocktime();
  const std::string_view v(t);
  io.writefixed(console_out, layouts::time_line,
                {v.substr(0, 2), msg::hours, v.substr(2, 2), msg::minutes, v.substr(4, 6), msg::seconds, phase});
}

// Returns only with the storage held; otherwise it reports on the console and on standard error
// and ends the run.
void allocate_or_stop(Io& io, WorkStorage& work, std::int64_t n_animals) {
  if (work.allocate(n_animals) == 0) return;
  io.writefixed(console_out, layouts::A_A, {msg::storage_failure1a, msg::storage_failure1b});
  io.writefixed(console_out, layouts::A_A, {msg::storage_failure2a, msg::storage_failure2b});
  io.diagnostic("cannot obtain the work storage for " + std::to_string(n_animals) + " animals");
  io.stoprun(exit_file_or_storage);
}

// Result files as comma-separated text, each with its header line.
void write_results_as_csv(Io& io) {
  io.write_as_csv(result_channel, "animal,sire,dam,inbreeding");
  io.write_as_csv(sorted_channel, "animal,sire,dam,inbreeding");
  io.write_as_csv(relationship_channel, "first,second,relationship");
  io.write_as_csv(mating_result_channel, "sire,dam,offspring_inbreeding,relationship");
}

void run(Io& io, const RunOptions* options) {
  RunSettings s;
  if (options != nullptr)
    settle_without_questions(io, s, *options);
  else
    run_dialogue(io, s);
  if (s.csv) write_results_as_csv(io);

  WorkStorage work;
  work.nped = count_pedigree(io, s.infiles[1], maxanimals);
  std::int32_t nadd = 0;
  allocate_or_stop(io, work, work.nped);
  const bool rows_are_lines = load_pedigree(io, s.infiles[1], work.nped, 1, work.in(), work.p1(), work.p2());
  note_unknown_parent_codes(io, s.infiles[1], work.nped, work.p1(), work.p2(), rows_are_lines);

  time_line(io, msg::phase_sort);
  insort(io, 1, work.nped, nadd, work.in(), work.p1(), work.p2(), s.parentopt, maxanimals, work.d(), work.f0(),
         s.infiles, s.outfiles);
  if (s.parentopt == 2 && nadd >= 1) {
    // Added parents: the storage again, larger, and the pedigree loaded anew.
    work.release();
    allocate_or_stop(io, work, std::int64_t{work.nped} + nadd);
    load_pedigree(io, s.infiles[1], work.nped, 1, work.in(), work.p1(), work.p2());
    insort(io, 2, work.nped, nadd, work.in(), work.p1(), work.p2(), s.parentopt, maxanimals, work.d(), work.f0(),
           s.infiles, s.outfiles);
  }
  const std::int32_t n = work.nped + nadd;

  time_line(io, msg::phase_inbreeding);
  inbcoe(io, n, 0, work.p1(), work.p2(), work.d(), work.f0());
  const bool summary_wanted = !s.summary.blank();
  RunSummary summary;
  if (summary_wanted) summary.take_coefficients(io, work.nped, nadd, work.in(), work.p1(), work.p2(), work.f0());

  PairFigures pair_figures;
  if (s.relationship_yes()) {
    time_line(io, msg::phase_relationship);
    // An abandoned pass still leads to the inbreeding results; it decides
    // the exit status (with the status of a pair file that failed).
    if (insort(io, 3, work.nped, nadd, work.in(), work.p1(), work.p2(), s.parentopt, maxanimals, work.d(),
               work.f0(), s.infiles, s.outfiles, &pair_figures) != 0) {
      io.note_outcome(exit_reported);
      pair_figures.abandoned = true;
    }
  }

  // The mating list, when the command line names one: no console line of
  // its own (the console is the dialogue's); an abandoned pass, like an
  // abandoned relationship pass, still leads to the inbreeding results.
  MatingFigures mating_figures;
  if (!s.matings.blank()) {
    const auto rows = static_cast<std::size_t>(n) + 2;
    WorkArray<std::int64_t> row_list = local_array<std::int64_t>(io, rows, "the row list of the mating pass");
    WorkArray<std::int64_t> scratch = local_array<std::int64_t>(io, rows, "the scratch array of the mating pass");
    if (mating_pass(io, work.nped, nadd, work.in(), work.p1(), work.p2(), work.d(), work.f0(), s.infiles[1],
                    s.matings, s.mating_results, row_list.span(), scratch.span(), &mating_figures) != 0)
      mating_figures.offspring.abandoned = true;
  }

  time_line(io, msg::phase_output);
  if (summary_wanted) {
    write_result_files(io, s, work, nadd, [&](const WorkStorage& w) { summary.take_numbers(w.IN.span()); });
    write_summary(io, s,
                  summary.text(s, s.relationship_yes() ? &pair_figures : nullptr,
                               s.matings.blank() ? nullptr : &mating_figures));
  } else {
    write_result_files(io, s, work, nadd);
  }
  // Every result file of the run takes its name only now, all together: a
  // result file of the run is closed before this line.
  io.place_results();
  time_line(io, msg::phase_end);
}

}  // namespace

int run_program(int console_in_fd, int console_out_fd, int diagnostics_fd, const RunOptions* options) {
  platform::prepare_process();
  Io io(console_in_fd, console_out_fd, diagnostics_fd);
  // The console lines, and the Japanese text that diagnostics quote, each in
  // the form its stream needs.
  const char* chosen = std::getenv(console_variable);
  const bool locale_utf8 = utf8_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  const ConsoleForm console = console_form(chosen, platform::output_kind(console_out_fd), locale_utf8);
  io.use_console_form(console, diagnostics_form(console, chosen, platform::output_kind(diagnostics_fd), locale_utf8));
  int status;
  try {
    run(io, options);
    status = io.exit_status();
  } catch (const RunStop& stop) {
    status = io.exit_status(stop.status);
  } catch (const std::bad_alloc&) {
    // Storage taken outside obtain_storage and local_array (a text, a list
    // of the dialogue's): the same report.
    io.diagnostic(storage_failure_text("the run's next step"));
    status = io.exit_status(exit_file_or_storage);
  } catch (const std::exception& e) {
    io.diagnostic(std::string("internal error: ") + e.what());
    status = io.exit_status(exit_file_or_storage);
  }
  io.finish();
  return status;
}

}  // namespace inb
