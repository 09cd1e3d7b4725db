// The pair memo's snapshot of the committed chain: whether the chain still matches it, starting a
// new one, and bringing it up to a chain that differs in a few residues while forgetting only the
// entries that read what changed. The long-range terms (long_range.cpp) write and replay the
// entries; this file keeps the snapshot they describe.
#include "torvel/energy/memo_snapshot.h"
#include "torvel/energy/pair_memo.h"

#include <algorithm>  // std::copy, std::equal, std::fill
#include <cstddef>    // std::ptrdiff_t, std::size_t
#include <cstdint>    // std::uint8_t
#include <cstring>    // std::memcmp

#include "torvel/core/index.h"
#include "torvel/energy/gather.h"
#include "torvel/energy/view.h"
#include "torvel/lattice/positions.h"

namespace torvel {

namespace {

// Whether the bits of a[from..to] and b[from..to] are the same (from > to: an empty range).
template <class T>
bool same_bits(const T* a, const T* b, int from, int to) {
  return from > to || std::memcmp(a + from, b + from, at(to - from + 1) * sizeof(T)) == 0;
}

// Chain1's off-lattice positions and side-chain records beside the snapshot's, as arrays: a loop
// over residues then loads each array's start once instead of through the view on every residue.
struct OffLatticePair {
  const float *ex, *ey, *ez, *sex, *sey, *sez;
  const Vec3 *sg, *bis, *nrm, *ssg, *sbis, *snrm;
  // Whether residues from..to have the snapshot's records.
  bool same(int from, int to) const {
    return same_bits(ex, sex, from, to) && same_bits(ey, sey, from, to) && same_bits(ez, sez, from, to) &&
           same_bits(sg, ssg, from, to) && same_bits(bis, sbis, from, to) && same_bits(nrm, snrm, from, to);
  }
};

OffLatticePair off_lattice_pair(const EnergyView& ev) {
  const PairMemo& memo = ev.bk.memo;
  const OffLattice& o = ev.chain.off;
  const TemplateRecords& t = ev.tpl;
  return OffLatticePair{o.ex.data(),     o.ey.data(),   o.ez.data(),   memo.sex.data(),  memo.sey.data(),
                        memo.sez.data(), t.esg.data(),  t.ebis.data(), t.enrm.data(),    memo.ssg.data(),
                        memo.sbis.data(), memo.snrm.data()};
}

// Whether residues from..to have the snapshot's off-lattice positions and side-chain records.
bool same_off_lattice(const EnergyView& ev, int from, int to) { return off_lattice_pair(ev).same(from, to); }

// Makes chain1 the snapshot: its positions, bonds with the end copies, mask, off-lattice records
// (when there are off-lattice residues) and centroid.
void record_chain(EnergyView& ev) {
  PairMemo& memo = ev.bk.memo;
  const int L = ev.cfg.L;
  const auto n = static_cast<std::ptrdiff_t>(L) + 1;
  const Chain& c = ev.chain.chain;
  std::copy(c.x.begin() + 1, c.x.begin() + n, memo.sx.begin() + 1);
  std::copy(c.y.begin() + 1, c.y.begin() + n, memo.sy.begin() + 1);
  std::copy(c.z.begin() + 1, c.z.begin() + n, memo.sz.begin() + 1);
  std::copy(c.ivec.begin(), c.ivec.begin() + n, memo.sivec.begin());
  std::copy(ev.chain.mask.movable.begin() + 1, ev.chain.mask.movable.begin() + n, memo.smov.begin() + 1);
  memo.mixed = false;
  for (int i = 1; i <= L; ++i) memo.mixed = memo.mixed || ev.chain.mask.movable[at(i)] < 1;
  if (memo.mixed) {
    const TemplateRecords& t = ev.tpl;
    std::copy(ev.chain.off.ex.begin() + 1, ev.chain.off.ex.begin() + n, memo.sex.begin() + 1);
    std::copy(ev.chain.off.ey.begin() + 1, ev.chain.off.ey.begin() + n, memo.sey.begin() + 1);
    std::copy(ev.chain.off.ez.begin() + 1, ev.chain.off.ez.begin() + n, memo.sez.begin() + 1);
    std::copy(t.esg.begin() + 1, t.esg.begin() + n, memo.ssg.begin() + 1);
    std::copy(t.ebis.begin() + 1, t.ebis.begin() + n, memo.sbis.begin() + 1);
    std::copy(t.enrm.begin() + 1, t.enrm.begin() + n, memo.snrm.begin() + 1);
  }
  memo.center = gather_positions(ev, memo.px.data(), memo.py.data(), memo.pz.data());
}

// Squared distance of residues i and j in integer positions (x, y, z).
inline long long int_r2(const std::vector<int>& x, const std::vector<int>& y, const std::vector<int>& z, int i,
                        int j) {
  const long long dx = x[at(i)] - x[at(j)], dy = y[at(i)] - y[at(j)], dz = z[at(i)] - z[at(j)];
  return dx * dx + dy * dy + dz * dz;
}

// Squared distance, in double precision, of the points (ax, ay, az) and (bx, by, bz).
inline double exact_r2(float ax, float ay, float az, float bx, float by, float bz) {
  const double dx = static_cast<double>(ax) - bx, dy = static_cast<double>(ay) - by, dz = static_cast<double>(az) - bz;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

void size_pair_memo(PairMemo& memo, int L) {
  const auto n = static_cast<std::size_t>(L > 0 ? L : 0) + 1;
  const auto cap = n * static_cast<std::size_t>(PairMemo::kPartners);
  memo.L = L;
  memo.snapshot = false;
  memo.mixed = false;
  memo.uses = 0;
  memo.epoch = 0;
  memo.stamp.assign(n, 0u);
  memo.sx.assign(n, 0);
  memo.sy.assign(n, 0);
  memo.sz.assign(n, 0);
  memo.sivec.assign(n, 0);
  memo.smov.assign(n, 0);
  memo.px.assign(n, 0.0f);
  memo.py.assign(n, 0.0f);
  memo.pz.assign(n, 0.0f);
  memo.sex.assign(n, 0.0f);
  memo.sey.assign(n, 0.0f);
  memo.sez.assign(n, 0.0f);
  memo.ssg.assign(n, Vec3{});
  memo.sbis.assign(n, Vec3{});
  memo.snrm.assign(n, Vec3{});
  memo.rep.assign(2 * cap, PairMemo::Op{});
  memo.pack_k.assign(cap, PairMemo::Op{});
  memo.pack_q.assign(cap, PairMemo::Op{});
  memo.hba.assign(cap, PairMemo::Bond{});
  memo.hbb.assign(cap, PairMemo::Bond{});
  memo.contact.assign(cap, PairMemo::Contact{});
  memo.count.assign(n, PairMemo::Counts{});
  memo.reads.assign(n, 0);
  memo.changed.assign(n, 0);
  memo.updates = 0;
}

// Whether chain1 matches the memo's snapshot in the positions of residues outside first..last and
// in the bonds those residues' side chains read (with the end copies), and where the snapshot has
// off-lattice residues, in the off-lattice records outside first..last; first > last compares all.
bool matches_snapshot(const EnergyView& ev, int first, int last) {
  const PairMemo& memo = ev.bk.memo;
  const int L = ev.cfg.L;
  if (!memo.snapshot || memo.L != L) return false;
  const Chain& c = ev.chain.chain;
  const auto same = [](const std::vector<int>& a, const std::vector<int>& b, int from, int to) {
    return from > to || std::equal(a.begin() + from, a.begin() + to + 1, b.begin() + from);
  };
  const auto residues = [&](int from, int to) {
    return same(c.x, memo.sx, from, to) && same(c.y, memo.sy, from, to) && same(c.z, memo.sz, from, to) &&
           same(ev.chain.mask.movable, memo.smov, from, to) && (!memo.mixed || same_off_lattice(ev, from, to));
  };
  if (first > last) return residues(1, L) && same(c.ivec, memo.sivec, 0, L);
  // Residues 1..first-1 read bonds 0..first-1, residues last+1..L bonds last..L.
  return residues(1, first - 1) && residues(last + 1, L) && (first < 2 || same(c.ivec, memo.sivec, 0, first - 1)) &&
         (last >= L || same(c.ivec, memo.sivec, last, L));
}

// Starts a new snapshot of chain1 and forgets every residue's lists.
void take_snapshot(EnergyView& ev) {
  PairMemo& memo = ev.bk.memo;
  record_chain(ev);
  memo.snapshot = true;
  memo.uses = 0;
  if (++memo.epoch == 0) {
    std::fill(memo.stamp.begin(), memo.stamp.end(), 0u);  // the epochs went round
    memo.epoch = 1;
  }
}

// Brings the snapshot up to chain1 when they differ in at most kMaxMoved positions (bonds and end
// copies aside) and the mask is the same, forgetting the entries that read what changed; false
// when a new snapshot is needed instead.
//
// A residue's entries read its own position, bonds and neighbours' positions (side chain,
// hydrogen-bond geometry), and for each partner within the cut the partner's position, bonds and
// the positions up to two residues away (cooperativity value, hydrogen-bond geometry). So the
// residues that read a change are those whose position, bonds or off-lattice records changed and
// those within two of a moved residue; an entry is forgotten when its residue is one of them or has
// one of them within the cut, in the old positions or in the new.
bool update_snapshot(EnergyView& ev) {
  PairMemo& memo = ev.bk.memo;
  const int L = ev.cfg.L;
  if (!memo.snapshot || memo.L != L) return false;
  const Chain& c = ev.chain.chain;
  std::uint8_t* const reads = memo.reads.data();
  std::fill(reads, reads + L + 1, std::uint8_t{0});
  const auto mark = [&](int r) {
    if (r >= 1 && r <= L) reads[r] = 1;
  };
  int moved = 0;
  // The arrays compared taken once: the marks are byte stores, which may alias anything, and would
  // make every read through the view's references load them again.
  const ChainArrays now = arrays_of(ev.chain);
  const int *const smov = memo.smov.data(), *const sx = memo.sx.data(), *const sy = memo.sy.data(),
                   *const sz = memo.sz.data();
  const bool mixed = memo.mixed;
  const OffLatticePair off = off_lattice_pair(ev);
  for (int r = 1; r <= L; ++r) {
    if (now.movable[r] != smov[r]) return false;
    if (now.x[r] != sx[r] || now.y[r] != sy[r] || now.z[r] != sz[r] || (mixed && !off.same(r, r))) {
      if (++moved > PairMemo::kMaxMoved) return false;
      for (int d = -2; d <= 2; ++d) mark(r + d);
    }
  }
  // Residue r reads bonds r-1 and r (the end copies 0 and L serve residues 1 and L).
  for (int b = 0; b <= L; ++b)
    if (c.ivec[at(b)] != memo.sivec[at(b)]) mark(b), mark(b + 1);
  int* const changed = memo.changed.data();
  int n = 0;
  for (int r = 1; r <= L; ++r)
    if (reads[r] != 0) changed[n++] = r;

  // Partners are listed when their single-precision squared distance plus a millionth is below the
  // cut of 120, so the exact squared distance of a listed pair is below 121: on the lattice it is
  // an integer of at most 120. Off the lattice the positions as the energy reads them are compared,
  // before (the snapshot's) and after the change.
  constexpr long long kListed = 121;
  const float* const ox = memo.px.data();
  const float* const oy = memo.py.data();
  const float* const oz = memo.pz.data();
  float* const nx = ev.bk.ca_x.data();
  float* const ny = ev.bk.ca_y.data();
  float* const nz = ev.bk.ca_z.data();
  if (memo.mixed) (void)gather_positions(ev, nx, ny, nz);
  const auto near = [&](int i, int e) {
    if (!memo.mixed) return int_r2(memo.sx, memo.sy, memo.sz, i, e) < kListed || int_r2(c.x, c.y, c.z, i, e) < kListed;
    return exact_r2(ox[i], oy[i], oz[i], ox[e], oy[e], oz[e]) < kListed ||
           exact_r2(nx[i], ny[i], nz[i], nx[e], ny[e], nz[e]) < kListed;
  };
  for (int i = 1; i <= L; ++i) {
    if (memo.stamp[at(i)] != memo.epoch) continue;
    bool forget = reads[i] != 0;
    for (int t = 0; t < n && !forget; ++t) {
      const int e = changed[t];
      if (e - i < 2 && i - e < 2) continue;  // never a partner
      forget = near(i, e);
    }
    if (forget) memo.stamp[at(i)] = 0;
  }

  record_chain(ev);
  // Writing down starts at once: the memo is in use where the chain lasts.
  memo.uses = 1;
  memo.updates += 1;
  return true;
}

}  // namespace torvel
