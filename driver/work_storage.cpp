/*
 * Obtains the five arrays all or none: a failure part way releases those already held. A repeated
 * call drops the old arrays first, so their contents are lost.
 */
#include "driver/work_storage.hpp"

namespace inb {

int WorkStorage::allocate(std::int64_t n_animals) {
  release();
  const auto n = static_cast<std::size_t>(n_animals) + 2;  // 0 .. N+1
  int status = IN.allocate(n);
  if (status == 0) status = P1.allocate(n);
  if (status == 0) status = P2.allocate(n);
  if (status == 0) status = D.allocate(n);
  if (status == 0) status = F0.allocate(n);
  if (status != 0) release();
  return status;
}

void WorkStorage::release() {
  IN.release();
  P1.release();
  P2.release();
  D.release();
  F0.release();
}

}  // namespace inb
