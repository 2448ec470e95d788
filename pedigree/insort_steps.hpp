#pragma once
// The steps of the pedigree preparation (insort in modes 1 and 2), each in
// the file named after it.  Every array is a 1-based span of 64-bit values
// (element i is row, position or code i; element 0 is present).  A problem
// in the pedigree is reported on the console and ends the run (status 1).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "support/records/record_io.hpp"

namespace inb {
struct Message;
}

namespace inb::prep {

class Progress;
using Column = std::span<std::int64_t>;
using ConstColumn = std::span<const std::int64_t>;

// --- row_sort.cpp -----------------------------------------------------------
// Fast sorts for the places where the resulting order does not depend on the
// method (keys that are all different, or keys alone).

// Sorts key(lo .. hi) ascending with comp moving along, stable (rows with
// equal keys keep their order); any order of the input costs O(n).
// key_buf and comp_buf are scratch of the same index range.
void sort_rows(std::int64_t lo, std::int64_t hi, Column key, Column comp, Column key_buf, Column comp_buf);

// perm(lo .. hi) is a permutation of lo .. hi: puts comp in ascending order of
// perm (comp(perm(k)) receives the old comp(k)) and sets perm(k) = k.  This is
// what sorting perm with comp moving along leaves.  buf is scratch of the same
// index range.
void order_by_permutation(std::int64_t lo, std::int64_t hi, Column perm, Column comp, Column buf);

// Calls part(a, b) for consecutive pieces a .. b that together cover lo .. hi,
// on several threads when the range is large (each piece on one thread, the
// calling thread's among them); returns when all are done.  part must not
// throw, and pieces must not write where another piece reads or writes.
void in_pieces(std::int64_t lo, std::int64_t hi, const std::function<void(std::int64_t, std::int64_t)>& part);

// The animal numbers sorted(1 .. count), all different, ready to be looked
// up: beside them every 64th number (firsts), and every 64th of those (tops,
// a list short enough to stay in the processor's nearest cache).  A look-up
// halves tops, then one stretch of 64 firsts, then one stretch of 64
// numbers; each stretch is asked for from memory at once, for several
// look-ups together, before it is halved.  Throws std::bad_alloc when the
// lists cannot be had.
class NumberIndex {
 public:
  static constexpr std::int64_t stretch = 64;
  NumberIndex(ConstColumn sorted, std::int32_t count);
  std::int32_t count() const { return count_; }
  ConstColumn sorted() const { return sorted_; }
  const std::vector<std::int64_t>& firsts() const { return firsts_; }
  const std::vector<std::int64_t>& tops() const { return tops_; }

 private:
  ConstColumn sorted_;
  std::int32_t count_;
  std::vector<std::int64_t> firsts_;  // firsts_(g) = sorted(1 + 64 g)
  std::vector<std::int64_t> tops_;    // tops_(t) = firsts_(64 t)
};

// Finds each of values(0 .. n-1) among the numbers of `index`: found(k) is
// its index, or 0 when it is not there (what a binary search of the sorted
// numbers returns).  Looks up several values at a time so that their memory
// accesses overlap.
void find_batch(const std::int64_t* values, std::size_t n, const NumberIndex& index, std::int32_t* found);

// --- pedigree_checks.cpp ----------------------------------------------------

// Check 1, in file order: a record whose sire or dam number is its own
// animal number.  Each check that fails lists every record with its problem
// on standard error (the records of `file`) before the console report.
void check_own_parent(Io& io, std::int32_t nped, ConstColumn animal, ConstColumn sire, ConstColumn dam,
                      std::string_view file);

// Sorts animal(1 .. nped) ascending, row_list (holding i at i on entry)
// moving along, and checks the sorted numbers: a number of 0 or below, then
// the smallest number that occurs twice.  The rows reported are those that
// the program's partition-exchange sort of the file order leaves.  key_buf and
// comp_buf are scratch of indices 1 .. nped.
void sort_and_check_numbers(Io& io, std::int32_t nped, Column animal, Column row_list, Column key_buf,
                            Column comp_buf, std::string_view file);

// --- unlisted_parents.cpp ---------------------------------------------------

struct ParentWork {
  Column row_list;     // on entry: the file row of each sorted animal number
  Column code_map;     // 0 .. NT; element 0 stays 0
  Column parent_list;  // 1 .. 2 nped; on return 1 .. nadd the added parents, ascending
  Column buf1, buf2;   // scratch, 1 .. NT
};

// Resolves the sire and dam numbers (parentopt 2: common unlisted parents
// added as animals at positions 1 .. nadd; anything else: unlisted numbers
// unknown), sets nadd and leaves animal, sire, dam in position order with
// parent positions.  Returns false when the first pass found parents to add
// and must return to the caller at once (animal sorted, sire and dam as read).
bool resolve_unlisted_parents(Io& io, std::int32_t mode, std::int32_t nped, std::int32_t& nadd, Column animal,
                              Column sire, Column dam, std::int32_t parentopt, std::int32_t maxanimals,
                              const ParentWork& w, std::string_view file);

// --- renumber.cpp -----------------------------------------------------------

// Gives every animal of 1 .. nt its code so that parents come before
// offspring, renumbering the rows from each out-of-order position on (the
// notice is printed once); afterwards animal(c) is the added parent's number
// (added(c)) for c <= nadd and the input position otherwise, and sire, dam
// hold codes.  scratch, key, code_map: 1 .. nt (code_map from 0).  While it
// renumbers, notes through `progress` say how many animals are in place.
struct Coding {
  std::int64_t renumberings = 0;  // the rows sorted anew from a position on
  bool only_order = false;        // the rest taken at once in the only order
                                  // that puts parents first (where further
                                  // renumberings would have ended)
  std::int64_t in_blocks = 0;     // of the renumberings, those followed
                                  // without moving rows (lines listed
                                  // youngest first)
};
Coding code_animals(Io& io, std::int64_t nt, std::int32_t nadd, Column animal, Column sire, Column dam,
                    Column scratch, Column key, Column code_map, ConstColumn added, Progress* progress = nullptr);

// Where the keys of a renumbering are all different, their ascending order
// is the only one, and any sort leaves what the partition-exchange sort
// does.  sort_if_distinct sorts key(i0 .. nt) so, with the old positions
// (scratch(j) = j on entry) moving along, in time linear in the rows; it
// returns false, leaving key and scratch as they were, at the first key met
// twice.  code_map serves as scratch.  The stamps (4 bytes per animal) are
// obtained at the first call and kept for the coding's later renumberings.
class KeyStamps {
 public:
  bool sort_if_distinct(std::int64_t i0, std::int64_t nt, Column key, Column scratch, Column code_map);
  // The same for rows packed as key * 2^32 + position (packed(j) holding j
  // in its low half): sorts packed(i0 .. nt) by key, or returns false at the
  // first key met twice leaving packed as it was.  where(i0 .. nt) is
  // scratch.
  bool sort_packed_if_distinct(std::int64_t i0, std::int64_t nt, Column packed, Column where);

 private:
  struct Free {
    void operator()(std::uint32_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint32_t[], Free> stamp_;  // 0 .. nt, from the first call on
  std::uint32_t round_ = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> below_;
};

// One renumbering: the rows from i0 to nt, sorted by the later of their two
// parent positions (the partition-exchange sort with animal, sire, dam and
// the old positions moving along; with stamps, a linear sort where the keys
// are all different), then every parent position of those rows mapped from
// old to new.
void renumber_from(std::int64_t i0, std::int64_t nt, Column animal, Column sire, Column dam, Column scratch,
                   Column key, Column code_map, KeyStamps* stamps = nullptr);

// The renumbering notice (console: separating line, the notice, separating
// line); the coding prints it at its first out-of-order position.
void renumbering_notice(Io& io);

// --- loop_check.cpp ---------------------------------------------------------

enum class LoopLine { none, sire, dam, mixed };

struct LoopFinding {
  LoopLine line = LoopLine::none;
  std::int64_t code = 0;  // the animal code at which the loop closed
};

// The pure-line loop check: the codes in ascending order, each with its
// sire line, then its dam line; the first line that runs into a loop, and
// the first code of that loop that the line reaches.  Each line is followed
// once: O(nt).  sire_state, dam_state, path: scratch of indices 1 .. nt.
LoopFinding find_pure_loop(std::int64_t nt, ConstColumn sire, ConstColumn dam, Column sire_state, Column dam_state,
                           Column path);

// The first code c whose sire or dam code is c or more (a loop through both
// sire and dam links); none when there is no such code.
LoopFinding find_mixed_loop(std::int64_t nt, ConstColumn sire, ConstColumn dam);

// The loop report of the file row `row` (separating line, the row with the
// text, separating line); ends the run with status 1.
[[noreturn]] void report_loop(Io& io, std::int64_t row, const Message& what);

// Both checks; a loop is reported with the file row animal(c) - nadd.
void check_loops(Io& io, std::int64_t nt, std::int32_t nadd, ConstColumn animal, ConstColumn sire, ConstColumn dam,
                 Column sire_state, Column dam_state, Column path);

// --- loop_search.cpp --------------------------------------------------------
// Before the coding, on positions 1 .. nt (sire, dam: parent positions, 0
// unknown; position nadd + r is file row r): is some animal its own ancestor?

// Four scratch arrays of indices 0 .. nt (the coding's work arrays: the
// coding runs only when there is no loop).
struct LoopWork {
  Column a, b, c, d;
};

// The first position whose sire or dam stands at or after it, 0 when none.
std::int64_t first_out_of_order(std::int64_t nt, ConstColumn sire, ConstColumn dam);

// none when no animal is its own ancestor.  Otherwise the first position on
// a pure sire loop (sire) or a pure dam loop (dam), the sire loop first at
// the same position; when there is no pure loop, the first position on any
// loop (mixed).  Linear time: the loop-free path costs one pass when every
// parent stands before its offspring, else one pass of Kahn's algorithm.
LoopFinding find_loop_before_coding(std::int64_t nt, ConstColumn sire, ConstColumn dam, const LoopWork& w);

// One shortest loop through found.code, along sire links only (sire), dam
// links only (dam) or both (mixed): its length L, with path(1 .. L) the
// positions on it from found.code, each followed by its parent (path(L) by
// found.code); 0 when found.code lies on no such loop.  from: scratch 0 .. nt.
std::int64_t shortest_loop(std::int64_t nt, ConstColumn sire, ConstColumn dam, LoopFinding found, Column from,
                           Column path);

// The search; on a loop: the renumbering notice, a listing of the shortest
// loop on standard error (rows and animal numbers; a row's line of `file`
// beside it where blank lines make them differ), the loop report of the
// first row found, status 1.  animal(p): the animal number at position p.
void check_loops_before_coding(Io& io, std::int64_t nt, std::int32_t nadd, ConstColumn animal, ConstColumn sire,
                               ConstColumn dam, const LoopWork& w, std::string_view file = {});

}  // namespace inb::prep
