/*
 * Passes a computing routine's progress lines to the console channel and its storage failures to
 * stop_for_storage, which ends the run.
 */
#include "support/records/reporter.hpp"

#include "support/records/layout.hpp"
#include "support/records/record_io.hpp"
#include "support/records/storage.hpp"

namespace inb {

void Reporter::progress(const Message& text, std::int64_t count) const {
  io_->writefixed(console_out, layouts::A_I10, {text, count});
}

void Reporter::storage_failure(std::string_view what) const { stop_for_storage(*io_, what); }

}  // namespace inb
