#pragma once
// The work storage of a run: the record count and the five arrays of the
// pedigree, owned by the main program and handed to every routine.
//
// For N animals every array has the elements 0 .. N+1: index c is the animal
// (row or code) c, element N+1 is the slot of the virtual offspring used by the
// relationship pass, and F0(0) stands for the unknown parent (element 0 of the
// other arrays is present but not used).  32 bytes per animal.
#include <cstdint>
#include <span>

#include "support/records/storage.hpp"

namespace inb {

struct WorkStorage {
  std::int32_t nped = 0;
  WorkArray<std::int64_t> IN, P1, P2;
  WorkArray<float> D, F0;

  // Obtains the arrays for n_animals animals; 0 on success, a positive status
  // when the storage cannot be had (nothing is then held).
  int allocate(std::int64_t n_animals);
  void release();

  std::span<std::int64_t> in() { return IN.span(); }
  std::span<std::int64_t> p1() { return P1.span(); }
  std::span<std::int64_t> p2() { return P2.span(); }
  std::span<float> d() { return D.span(); }
  std::span<float> f0() { return F0.span(); }
};

}  // namespace inb
