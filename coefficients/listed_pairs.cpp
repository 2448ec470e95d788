#include "coefficients/listed_pairs.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "coefficients/ancestor_chain.hpp"
#include "coefficients/vector_lanes.hpp"

#if INB_X86_KERNELS
#include <immintrin.h>
#endif

namespace inb {

namespace {

using vector_lanes::Lanes;
using vector_lanes::load;
using vector_lanes::store;
using vector_lanes::give_halves;

// Eight weights in double precision.  GCC converts a vector of eight floats
// four at a time; the instruction does all eight at once (the AVX-512
// kernel, the only one with eight doubles, gets this inlined).
#if INB_X86_KERNELS && defined(__GNUC__) && !defined(__clang__)
#define INB_WIDEN_EIGHT 1
__attribute__((target("avx512f"))) inline void widen_eight(const Lanes<8>::F& w, Lanes<8>::D& d) {
  __m256 v;
  std::memcpy(&v, &w, sizeof v);
  const __m512d x = _mm512_maskz_cvtps_pd(0xFF, v);  // (the unmasked form starts from an undefined value)
  std::memcpy(&d, &x, sizeof d);
}
#else
#define INB_WIDEN_EIGHT 0
#endif

// G lanes: the weights in sets of WF floats, the sums in sets of WD doubles,
// each the width of a register of the instruction set, and each set's sum a
// variable of its own, so that it stays in a register.  The weights that
// go into the sums are read from memory WD at a time, which the compilers
// turn into one conversion each (from a register of WF floats GCC converts
// them a quarter at a time).
template <int G, int WF, int WD, bool FloatAdds>
inline __attribute__((always_inline)) void sweep(const PairRow* row, std::int32_t top, float* weight,
                                                 const double* start, double* out) {
  using F = typename Lanes<WF>::F;
  using D = typename Lanes<WD>::D;
  constexpr int sets = G / WF, parts = WF / WD;
  D sum[sets * parts];
#pragma GCC unroll 32
  for (int c = 0; c < sets * parts; ++c) std::memcpy(&sum[c], start + WD * c, sizeof(D));
  // The weights of the place a few ahead and of its parents are asked for,
  // every cache line of them.
  constexpr std::int32_t ahead = 6;
  constexpr int lines = G * 4 / 64;
  for (std::int32_t k = top; k > 0; --k) {
    const PairRow r = row[k];
    if (k > ahead) {
      const PairRow& a = row[k - ahead];
      const float* const s = weight + std::size_t{static_cast<std::uint32_t>(a.sire)} * G;
      const float* const d = weight + std::size_t{static_cast<std::uint32_t>(a.dam)} * G;
      const float* const h = weight + static_cast<std::size_t>(k - ahead) * G;
#pragma GCC unroll 4
      for (int l = 0; l < lines; ++l) {
        __builtin_prefetch(s + 16 * l);
        __builtin_prefetch(d + 16 * l);
        __builtin_prefetch(h + 16 * l);
      }
    }
    float* const here = weight + static_cast<std::size_t>(k) * G;
    float* const ps = weight + std::size_t{static_cast<std::uint32_t>(r.sire)} * G;
    float* const pd = weight + std::size_t{static_cast<std::uint32_t>(r.dam)} * G;
    const double dvar = static_cast<double>(r.dvar);
#pragma GCC unroll 32
    for (int c = 0; c < sets; ++c) {
      F w;
      load(w, here + WF * c);
      typename Lanes<WD>::F part[parts];
#pragma GCC unroll 32
      for (int h = 0; h < parts; ++h) load(part[h], here + WF * c + WD * h);
      store(here + WF * c, F{});
      give_halves<FloatAdds, WF>(w, ps + WF * c, pd + WF * c);
#pragma GCC unroll 32
      for (int h = 0; h < parts; ++h) {
        D wd;
#if INB_WIDEN_EIGHT
        if constexpr (WD == 8)
          widen_eight(part[h], wd);
        else
#endif
          wd = __builtin_convertvector(part[h], D);
        sum[c * parts + h] = sum[c * parts + h] + wd * wd * dvar;
      }
    }
  }
  for (int k = 0; k < G; ++k) weight[k] = 0.0f;
#pragma GCC unroll 32
  for (int c = 0; c < sets * parts; ++c) std::memcpy(out + WD * c, &sum[c], sizeof(D));
}

#define INB_PAIR_ARGS const PairRow *row, std::int32_t top, float *weight, const double *start, double *sum
#define INB_DEFINE_PAIR_KERNEL(prefix, WF, WD, attributes)                                   \
  template <int G, bool FloatAdds>                                                           \
  attributes void prefix##_pairs(INB_PAIR_ARGS) {                                            \
    sweep<G, WF, WD, FloatAdds>(row, top, weight, start, sum);                               \
  }                                                                                          \
  PairSweepFunction prefix##_pair_kernel(int lanes, bool float_adds) {                       \
    if (lanes == 64) return float_adds ? &prefix##_pairs<64, true> : &prefix##_pairs<64, false>; \
    if (lanes == 32) return float_adds ? &prefix##_pairs<32, true> : &prefix##_pairs<32, false>; \
    return float_adds ? &prefix##_pairs<16, true> : &prefix##_pairs<16, false>;              \
  }

INB_DEFINE_PAIR_KERNEL(plain, 4, 2, __attribute__((flatten)))
#if INB_X86_KERNELS
INB_DEFINE_PAIR_KERNEL(avx2, 8, 4, __attribute__((target("avx2"), flatten)))
INB_DEFINE_PAIR_KERNEL(avx512, 16, 8, __attribute__((target("avx512f"), flatten)))
#endif

}  // namespace

SweepKernel pair_kernel() {
  if (kernel_available(SweepKernel::avx512)) return SweepKernel::avx512;
  if (kernel_available(SweepKernel::avx2)) return SweepKernel::avx2;
  return SweepKernel::plain;
}

PairSweepFunction pair_sweep_function(SweepKernel kernel, int lanes, bool float_adds) {
  if (kernel == SweepKernel::automatic) kernel = pair_kernel();
  switch (kernel) {
#if INB_X86_KERNELS
    case SweepKernel::avx512:
      return avx512_pair_kernel(lanes, float_adds);
    case SweepKernel::avx2:
      return avx2_pair_kernel(lanes, float_adds);
#endif
    default:
      return plain_pair_kernel(lanes, float_adds);
  }
}

namespace {
std::atomic<std::size_t> weight_limit{ListedPairSweeps::most_weights};
}  // namespace

void limit_pair_weights_for_tests(std::size_t floats) {
  weight_limit.store(std::min(floats, ListedPairSweeps::most_weights));
}

int ListedPairSweeps::lanes_of(SweepKernel kernel) {
  if (kernel == SweepKernel::automatic) kernel = pair_kernel();
  return kernel == SweepKernel::plain ? 32 : 64;
}

bool ListedPairSweeps::try_obtain(std::int32_t m, SweepKernel kernel, int lanes, const ListedPairSweeps* records_of) {
  kernel_ = kernel == SweepKernel::automatic || !kernel_available(kernel) ? pair_kernel() : kernel;
  lanes_ = lanes == 16 || lanes == 32 || lanes == 64 ? lanes : lanes_of(kernel_);
  m_ = m;
  sweep_ = nullptr;
  words_ = static_cast<std::size_t>(m) / 64 + 1;
  const std::size_t rows = static_cast<std::size_t>(m) + 1;
  // Weights for a few places to begin with, made larger whenever a list is
  // longer (a thread's first sweeps make them as large as its lists need).
  const std::size_t places = std::min<std::size_t>(rows, 1024) * static_cast<std::size_t>(lanes_);
  if ((records_of == nullptr && record_.allocate(rows) != 0) || marks_.allocate(words_) != 0 ||
      stack_.allocate(rows) != 0 || place_.allocate(rows) != 0 || listed_.allocate(rows) != 0 ||
      weight_.allocate(places) != 0)
    return false;
  if (records_of != nullptr) {
    if (records_of->m_ != m || records_of->sweep_ == nullptr)
      throw std::logic_error("ListedPairSweeps: records of another pedigree, or none copied");
    record_.release();
    records_ = records_of->records_;
    float_adds_ = records_of->float_adds_;
    sweep_ = pair_sweep_function(kernel_, lanes_, float_adds_);
  } else {
    records_ = record_.data();
  }
  std::fill_n(weight_.data(), weight_.size(), 0.0f);
  visited_ = 0;
  return true;
}

long long ListedPairSweeps::bytes_for(std::int32_t m) {
  const long long rows = m + 1LL;
  return rows * (static_cast<long long>(sizeof(PairRow)) + 8) + (rows / 64 + 1) * 8 +
         static_cast<long long>(std::min<std::size_t>(static_cast<std::size_t>(rows) * most_lanes, most_weights)) * 4;
}

void ListedPairSweeps::copy_pedigree(std::span<const std::int64_t> sire, std::span<const std::int64_t> dam,
                                     std::span<const float> dvar) {
  // The longest line of descent, counted in the places while the records
  // are copied, decides how the weights may be added.
  if (record_.size() == 0) throw std::logic_error("ListedPairSweeps: the records are another's");
  PairRow* const r = record_.data();
  std::int32_t* const depth = place_.data();
  r[0] = {0, 0, 0.0f};
  depth[0] = 0;
  int deepest = 0;
  for (std::int64_t k = 1; k <= m_; ++k) {
    r[k] = {static_cast<std::int32_t>(sire[k]), static_cast<std::int32_t>(dam[k]), dvar[k]};
    depth[k] = 1 + std::max(depth[r[k].sire], depth[r[k].dam]);
    deepest = std::max(deepest, depth[k]);
  }
  // A virtual offspring is one generation more.
  float_adds_ = float_adds_allowed(deepest + 1);
  sweep_ = pair_sweep_function(kernel_, lanes_, float_adds_);
}

void ListedPairSweeps::mark(std::uint64_t* set, const std::int64_t* codes, int count) {
  const auto marked = [set](std::int32_t r) { return (set[r >> 6] >> (r & 63) & 1) != 0; };
  std::int32_t* const stack = stack_.data();
  const PairRow* const record = records_;
  std::int32_t depth = 0;
  // A row marked already has its ancestors marked.
  const auto enter = [&](std::int32_t r) {
    if (r != 0 && !marked(r)) {
      set[r >> 6] |= std::uint64_t{1} << (r & 63);
      stack[depth++] = r;
    }
  };
  for (int k = 0; k < count; ++k) {
    enter(static_cast<std::int32_t>(codes[k]));
    while (depth > 0) {
      const PairRow& x = record[stack[--depth]];
      enter(x.sire);
      enter(x.dam);
    }
  }
}

bool ListedPairSweeps::pair_inbreeding(std::span<const float> fcoef, const std::int64_t* a, const std::int64_t* b,
                                       int count, float* f, const std::uint64_t* set,
                                       const std::uint64_t* other_set) {
  if (sweep_ == nullptr) throw std::logic_error("ListedPairSweeps: no pedigree copied");
  std::uint64_t* const marks = marks_.data();
  for (std::size_t w = 0; w < words_; ++w)
    marks[w] = (set != nullptr ? set[w] : 0) | (other_set != nullptr ? other_set[w] : 0);
  mark(marks, a, count);
  mark(marks, b, count);
  // Up from the lowest row: a row's parents, lower rows, have their places
  // when it comes.
  std::int32_t* const place = place_.data();
  PairRow* const listed = listed_.data();
  const PairRow* const record = records_;
  place[0] = 0;
  std::int32_t top = 0;
  for (std::size_t w = 0; w < words_; ++w)
    for (std::uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) {
      const std::int32_t r = static_cast<std::int32_t>(64 * w) | std::countr_zero(bits);
      const PairRow& x = record[r];
      place[r] = ++top;
      listed[top] = {place[x.sire], place[x.dam], x.dvar};
    }
  const std::size_t lanes = static_cast<std::size_t>(lanes_);
  const std::size_t needed = (static_cast<std::size_t>(top) + 1) * lanes;
  if (needed > weight_limit.load(std::memory_order_relaxed)) return false;
  if (needed > weight_.size()) {
    if (weight_.allocate(std::min(std::max(needed, 2 * weight_.size()), most_weights)) != 0) {
      weight_.allocate(lanes);  // as small as the sweeps need it
      std::fill_n(weight_.data(), weight_.size(), 0.0f);
      return false;
    }
    std::fill_n(weight_.data(), weight_.size(), 0.0f);
  }
  float* const weight = weight_.data();
  // Each virtual offspring: its own term, then halves of weight 1 to its
  // parents, the larger code first (one animal twice gets both).
  double start[most_lanes], sum[most_lanes];
  for (int k = 0; k < lanes_; ++k) start[k] = -1.0;
  for (int k = 0; k < count; ++k) {
    const std::int64_t s = std::max(a[k], b[k]), d = std::min(a[k], b[k]);
    const double w = 1.0;
    start[k] = -1.0 + w * w * static_cast<double>(variance_factor(fcoef[static_cast<std::size_t>(s)],
                                                                  fcoef[static_cast<std::size_t>(d)]));
    weight[static_cast<std::size_t>(place[s]) * lanes + static_cast<std::size_t>(k)] += 0.5f;
    weight[static_cast<std::size_t>(place[d]) * lanes + static_cast<std::size_t>(k)] += 0.5f;
  }
  sweep_(listed, top, weight, start, sum);
  visited_ += top;
  for (int k = 0; k < count; ++k) f[k] = static_cast<float>(sum[k]);
  return true;
}

}  // namespace inb
