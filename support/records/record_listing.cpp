/*
 * Collects the places of all entries into one sorted list without repeats, so that the file is
 * searched only once. The places found are matched to that list by index, so both must keep the
 * same order. The heading, the entries and a closing count then go out as diagnostics.
 */
#include "support/records/record_listing.hpp"

#include <algorithm>
#include <span>

#include "support/console/diagnostic_text.hpp"
#include "support/system/platform.hpp"

namespace inb {

void list_records(Io& io, std::string_view file, ListedBy by, std::string_view heading,
                  const std::vector<ListedEntry>& entries, std::int64_t total, std::string_view more_what) {
  // Every place of the entries, ascending, looked up in one pass.
  std::vector<long long> keys;
  for (const ListedEntry& e : entries) keys.insert(keys.end(), e.where.begin(), e.where.end());
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<LinePlace> places;
  const std::string name(file);
  if (!keys.empty() && !name.empty()) {
    const int fd = platform::open_read(name);
    if (fd >= 0) {
      if (by == ListedBy::record) {
        const std::vector<std::int64_t> rows(keys.begin(), keys.end());
        places = lines_of_records(fd, rows);
      } else {
        places = lines_at_offsets(fd, keys);
      }
      platform::close_fd(fd);
    }
  }
  // Entries with places {7, 3} and {7} give keys 3, 7, so key 7 has index 1 and takes places[1].
  // With no place at that index, as after a failed open, the text falls back to the record number,
  // or for offsets to the file name alone.
  auto place_of = [&](long long key) {
    const auto at = std::lower_bound(keys.begin(), keys.end(), key) - keys.begin();
    if (static_cast<std::size_t>(at) < places.size())
      return file_and_line(name, places[static_cast<std::size_t>(at)]) + line_reads(places[static_cast<std::size_t>(at)]);
    return by == ListedBy::record ? name + ", record " + std::to_string(key) : name;
  };

  io.diagnostic(heading);
  for (const ListedEntry& e : entries) {
    std::string text = "  " + e.before;
    for (std::size_t k = 0; k < e.where.size(); ++k) {
      if (k > 0) text += " and ";
      text += place_of(e.where[k]);
    }
    text += e.after;
    io.diagnostic(text);
  }
  const auto shown = static_cast<std::int64_t>(entries.size());
  // With total 25 and 20 entries given, the last line tells of 5 more.
  if (total > shown)
    io.diagnostic("  ... and " + std::to_string(total - shown) + " more " + std::string(more_what) +
                  " (the first " + std::to_string(shown) + " are shown)");
}

}  // namespace inb
