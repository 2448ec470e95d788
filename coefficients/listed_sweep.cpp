#include "coefficients/listed_sweep.hpp"
#include "coefficients/vector_lanes.hpp"

#include <algorithm>
#include <bit>

#if INB_X86_KERNELS
#include <immintrin.h>
#endif

namespace inb {

int SweepList::allocate(std::int32_t rows, int lanes) {
  // Weights for a few places, doubled whenever a list is longer (a thread's
  // first groups make them as large as its groups need).
  const std::size_t places = std::min<std::size_t>(static_cast<std::size_t>(rows) + 1, 1024);
  if (place_.allocate(rows + 1u) != 0 || reached_.allocate(rows + 64u) != 0 || by_group_.allocate(rows + 128u) != 0 ||
      listed_.allocate(rows + 1u) != 0 || grow_weights(places * static_cast<std::size_t>(lanes)) != 0)
    return 1;
  lanes_ = lanes;
  return 0;
}

int SweepList::grow_weights(std::size_t floats) {
  if (weight_.allocate(floats + aligned_extra) != 0) return 1;
  for (std::size_t k = 0; k < weight_.size(); ++k) weight_[k] = 0.0f;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(weight_.data());
  misaligned_ = (64 - at % 64) % 64 / sizeof(float);
  return 0;
}

namespace {

// The bits set in x (std::popcount is a library call on processors of the
// first 64-bit generation).
std::uint32_t bits_set(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::uint32_t>((x * 0x0101010101010101ull) >> 56);
}

// The 64 x 64 matrix of bits transposed: afterwards bit i of a[g] is what
// bit g of a[i] was.
void transpose(std::uint64_t a[64]) {
  std::uint64_t m = 0x00000000FFFFFFFFull;
  for (int j = 32; j != 0; j >>= 1, m ^= m << j)
    for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
      const std::uint64_t t = ((a[k] >> j) ^ a[k | j]) & m;
      a[k] ^= t << j;
      a[k | j] ^= t;
    }
}

}  // namespace

void SweepList::reach(const LocalRecord* record, std::int32_t top, const std::int32_t* rows, const std::int32_t* end,
                      int groups) {
  std::uint64_t* const reached = reached_.data();
  const std::int32_t last = top | 63;  // the last row of top's word
  for (std::int32_t r = 0; r <= last; ++r) reached[r] = 0;
  for (int g = 0, k = 0; g < groups; ++g)
    for (; k < end[g]; ++k) reached[rows[k]] |= std::uint64_t{1} << g;
  // Down the table: a row's groups are complete once the rows above it are
  // done (its offspring are above it); its parents get them.
  for (std::int32_t r = top; r > 0; --r) {
    const std::uint64_t m = reached[r];
    if (m == 0) continue;
    const LocalRecord& a = record[r];
    reached[a.sire] |= m;
    reached[a.dam] |= m;
  }
  // A bit a row for each group: 64 rows' groups turned into 64 groups' rows.
  words_ = static_cast<std::size_t>(top) / 64 + 1;
  for (std::size_t b = 0; b < words_; ++b) {
    std::uint64_t* const block = reached + 64 * b;
    transpose(block);
    for (std::size_t g = 0; g < 64; ++g) by_group_[g * words_ + b] = block[g];
  }
}

std::int32_t SweepList::list_reached(const LocalRecord* record, int group, const std::int32_t* start, int members,
                                     std::int32_t* start_place) {
  const std::uint64_t* const bits = by_group_.data() + static_cast<std::size_t>(group) * words_;
  const auto word = [bits](std::size_t b) { return b > 0 ? bits[b] : bits[b] & ~std::uint64_t{1}; };  // not row 0
  std::int32_t count = 0;
  for (std::size_t b = 0; b < words_; ++b) count += static_cast<std::int32_t>(bits_set(word(b)));
  // Up the table from the lowest row, which takes the last place: a row's
  // parents, lower rows, have their places when it comes.
  std::int32_t* const place = place_.data();
  ListedRow* const listed = listed_.data();
  place[0] = count;
  std::int32_t q = count;
  for (std::size_t b = 0; b < words_; ++b)
    for (std::uint64_t w = word(b); w != 0; w &= w - 1) {
      const std::int32_t r = static_cast<std::int32_t>(64 * b) | std::countr_zero(w);
      const LocalRecord& a = record[r];
      place[r] = --q;
      listed[q] = {place[a.sire], place[a.dam], a.dvar};
    }
  for (int k = 0; k < members; ++k) start_place[k] = place[start[k]];
  const std::size_t needed = (static_cast<std::size_t>(count) + 1) * static_cast<std::size_t>(lanes_);
  const std::size_t have = weight_.size() - aligned_extra;
  if (needed > have && grow_weights(std::max(needed, 2 * have)) != 0) return -1;
  return count;
}

namespace {

using vector_lanes::Lanes;
using vector_lanes::load;
using vector_lanes::store;
using vector_lanes::give_halves;

// The low or high half of a set of weights, in double precision.
template <int WD>
struct Widen;
template <>
struct Widen<2> {
  template <class F, class D>
  static void half(const F& w, int h, D& d) {
#if defined(__GNUC__) && !defined(__clang__) && defined(__SSE2__)
    // GCC makes four scalar conversions of the shuffle; the instruction
    // converts the two low lanes at once.
    d = h == 0 ? __builtin_ia32_cvtps2pd(w) : __builtin_ia32_cvtps2pd(__builtin_ia32_movhlps(w, w));
#else
    d = h == 0 ? __builtin_convertvector(__builtin_shufflevector(w, w, 0, 1), D)
               : __builtin_convertvector(__builtin_shufflevector(w, w, 2, 3), D);
#endif
  }
};
template <>
struct Widen<4> {
  template <class F, class D>
  static void half(const F& w, int h, D& d) {
    d = h == 0 ? __builtin_convertvector(__builtin_shufflevector(w, w, 0, 1, 2, 3), D)
               : __builtin_convertvector(__builtin_shufflevector(w, w, 4, 5, 6, 7), D);
  }
};
template <>
struct Widen<8> {
  template <class F, class D>
  static void half(const F& w, int h, D& d) {
    d = h == 0 ? __builtin_convertvector(__builtin_shufflevector(w, w, 0, 1, 2, 3, 4, 5, 6, 7), D)
               : __builtin_convertvector(__builtin_shufflevector(w, w, 8, 9, 10, 11, 12, 13, 14, 15), D);
  }
};

// G lanes: the weights in sets of WF floats, the sums in sets of WD doubles,
// each the width of a register of the instruction set, and each set's sum a
// variable of its own that stays in a register (a vector of all G sums
// would be kept in memory, and every row would wait for the store of the
// row before).
template <int G, int WF, int WD, bool FloatAdds>
inline __attribute__((always_inline)) void sweep(const ListedRow* row, std::int32_t count, float* weight,
                                                 const std::int32_t* start, int members, double* out) {
  using F = typename Lanes<WF>::F;
  using D = typename Lanes<WD>::D;
  constexpr int sets = G / WF, parts = WF / WD;
  for (int k = 0; k < members; ++k) weight[std::size_t{static_cast<std::uint32_t>(start[k])} * G + k] = 1.0f;
  D sum[sets * parts];
#pragma GCC unroll 16
  for (int c = 0; c < sets * parts; ++c) sum[c] = D{} - 1.0;
  // The parents' weights of the place a few ahead are asked for.
  constexpr std::int32_t ahead = 6;
  for (std::int32_t k = 0; k < count; ++k) {
    const ListedRow r = row[k];
    if (k + ahead < count) {
      const ListedRow& a = row[k + ahead];
      __builtin_prefetch(weight + std::size_t{static_cast<std::uint32_t>(a.sire)} * G);
      __builtin_prefetch(weight + std::size_t{static_cast<std::uint32_t>(a.dam)} * G);
    }
    float* const here = weight + static_cast<std::size_t>(k) * G;
    float* const ps = weight + std::size_t{static_cast<std::uint32_t>(r.sire)} * G;
    float* const pd = weight + std::size_t{static_cast<std::uint32_t>(r.dam)} * G;
    const double dvar = static_cast<double>(r.dvar);
#pragma GCC unroll 16
    for (int c = 0; c < sets; ++c) {
      F w;
      load(w, here + WF * c);
      store(here + WF * c, F{});
      give_halves<FloatAdds, WF>(w, ps + WF * c, pd + WF * c);
#pragma GCC unroll 16
      for (int h = 0; h < parts; ++h) {
        D wd;
        Widen<WD>::half(w, h, wd);
        sum[c * parts + h] = sum[c * parts + h] + wd * wd * dvar;
      }
    }
  }
  float* const sink = weight + static_cast<std::size_t>(count) * G;
  for (int k = 0; k < G; ++k) sink[k] = 0.0f;
  for (int k = 0; k < members; ++k) out[k] = sum[k / WD][k % WD];
}

#define INB_LISTED_ARGS \
  const ListedRow *row, std::int32_t count, float *weight, const std::int32_t *start, int members, double *sum
#define INB_DEFINE_LISTED(prefix, WF, WD, attributes)                                              \
  template <int G, bool FloatAdds>                                                                 \
  attributes void prefix##_listed(INB_LISTED_ARGS) {                                               \
    sweep<G, (WF < G ? WF : G), WD, FloatAdds>(row, count, weight, start, members, sum);           \
  }                                                                                                \
  ListedSweepFunction prefix##_listed_kernel(int lanes, bool float_adds) {                         \
    if (lanes == 32) return float_adds ? &prefix##_listed<32, true> : &prefix##_listed<32, false>; \
    if (lanes == 16) return float_adds ? &prefix##_listed<16, true> : &prefix##_listed<16, false>; \
    return float_adds ? &prefix##_listed<8, true> : &prefix##_listed<8, false>;                    \
  }

INB_DEFINE_LISTED(plain, 4, 2, __attribute__((flatten)))
#if INB_X86_KERNELS
INB_DEFINE_LISTED(avx2, 8, 4, __attribute__((target("avx2"), flatten)))
INB_DEFINE_LISTED(avx512, 8, 8, __attribute__((target("avx512f"), flatten)))

// 32 lanes with AVX-512 and single-precision adds, the usual case, written
// out: a place's weights in two registers of 16, each half of one widened
// to 8 doubles by a single instruction (GCC makes two conversions and an
// insertion of each set of 8 above), and both lines of each parent's
// weights asked for ahead.  1M animals on one core, the weights aligned:
// 0.79 s on the dairy shape and 0.97 s on the project generator's, where
// the kernel above took 0.87 s and 1.01 s.  (GCC 12 takes the undefined
// source operand of some of these instructions for an uninitialized
// variable.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) void avx512_listed_32(INB_LISTED_ARGS) {
  constexpr int G = 32;
  for (int k = 0; k < members; ++k) weight[std::size_t{static_cast<std::uint32_t>(start[k])} * G + k] = 1.0f;
  __m512d s0 = _mm512_set1_pd(-1.0), s1 = s0, s2 = s0, s3 = s0;
  const __m512 half = _mm512_set1_ps(0.5f);
  const auto at = [weight](std::int32_t place) { return weight + std::size_t{static_cast<std::uint32_t>(place)} * G; };
  const auto ask = [](const float* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(p + 16), _MM_HINT_T0);
  };
  constexpr std::int32_t ahead = 6;
  for (std::int32_t k = 0; k < count; ++k) {
    const ListedRow r = row[k];
    if (k + ahead < count) {
      ask(at(row[k + ahead].sire));
      ask(at(row[k + ahead].dam));
    }
    float* const here = at(k);
    float* const ps = at(r.sire);
    float* const pd = at(r.dam);
    const __m512 w0 = _mm512_loadu_ps(here), w1 = _mm512_loadu_ps(here + 16);
    _mm512_storeu_ps(here, _mm512_setzero_ps());
    _mm512_storeu_ps(here + 16, _mm512_setzero_ps());
    const __m512 h0 = _mm512_mul_ps(w0, half), h1 = _mm512_mul_ps(w1, half);
    // The unknown parent's place takes halves too (no branch); it is
    // cleared at the end.  When the sire and dam are one animal, its weight
    // gets both halves in turn.
    _mm512_storeu_ps(ps, _mm512_add_ps(_mm512_loadu_ps(ps), h0));
    _mm512_storeu_ps(ps + 16, _mm512_add_ps(_mm512_loadu_ps(ps + 16), h1));
    _mm512_storeu_ps(pd, _mm512_add_ps(_mm512_loadu_ps(pd), h0));
    _mm512_storeu_ps(pd + 16, _mm512_add_ps(_mm512_loadu_ps(pd + 16), h1));
    const __m512d dvar = _mm512_set1_pd(static_cast<double>(r.dvar));
    const __m512d a0 = _mm512_cvtps_pd(_mm512_castps512_ps256(w0));
    const __m512d a1 = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(w0), 1)));
    const __m512d a2 = _mm512_cvtps_pd(_mm512_castps512_ps256(w1));
    const __m512d a3 = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(w1), 1)));
    s0 = _mm512_add_pd(s0, _mm512_mul_pd(_mm512_mul_pd(a0, a0), dvar));
    s1 = _mm512_add_pd(s1, _mm512_mul_pd(_mm512_mul_pd(a1, a1), dvar));
    s2 = _mm512_add_pd(s2, _mm512_mul_pd(_mm512_mul_pd(a2, a2), dvar));
    s3 = _mm512_add_pd(s3, _mm512_mul_pd(_mm512_mul_pd(a3, a3), dvar));
  }
  float* const sink = at(count);
  _mm512_storeu_ps(sink, _mm512_setzero_ps());
  _mm512_storeu_ps(sink + 16, _mm512_setzero_ps());
  double all[G];
  _mm512_storeu_pd(all, s0);
  _mm512_storeu_pd(all + 8, s1);
  _mm512_storeu_pd(all + 16, s2);
  _mm512_storeu_pd(all + 24, s3);
  for (int k = 0; k < members; ++k) sum[k] = all[k];
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

ListedSweepFunction listed_sweep_function(SweepKernel kernel, int lanes, bool float_adds) {
  if (kernel == SweepKernel::automatic) kernel = best_kernel();
  switch (kernel) {
#if INB_X86_KERNELS
    case SweepKernel::avx512:
      return lanes == 32 && float_adds ? &avx512_listed_32 : avx512_listed_kernel(lanes, float_adds);
    case SweepKernel::avx2: return avx2_listed_kernel(lanes, float_adds);
#endif
    default: return plain_listed_kernel(lanes, float_adds);
  }
}

}  // namespace inb
