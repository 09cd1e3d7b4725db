// The shared move protocol: the trial and the current conformation of a stretch change places
// between chain1 and the stretch buffer, so restoring and re-installing cost the same small swap.
#include "torvel/moves/protocol.h"

#include <cassert>  // assert
#include <utility>  // std::swap

#include "torvel/energy/bookkeeping.h"
#include "torvel/lattice/look.h"
#include "torvel/moves/energy_sequence.h"
#include "torvel/run/acceptance.h"
#include "torvel/run/model.h"
#include "torvel/run/views.h"

namespace torvel {

void size_stretch_buffer(StretchBuffer& b, int L) {
  const auto n = static_cast<std::size_t>(L > 0 ? L : 0) + 1;
  b.x.assign(n, 0);
  b.y.assign(n, 0);
  b.z.assign(n, 0);
  b.ivec.assign(n, 0);
  b.ex.assign(n, 0.0f);
  b.ey.assign(n, 0.0f);
  b.ez.assign(n, 0.0f);
  b.esg.assign(n, Vec3{});
  b.ebis.assign(n, Vec3{});
  b.enrm.assign(n, Vec3{});
  b.ecb.assign(n, Vec3{});
}

void refresh_end_copy(Model& m, EndCopy ends) {
  std::vector<int>& v = m.chain1.ivec;
  const auto L = static_cast<std::size_t>(m.cfg.L);
  if (ends == EndCopy::kFirst)
    v[0] = v[2];
  else if (ends == EndCopy::kLast)
    v[L] = v[L - 2];
}

namespace {

// The bonds a stretch owns: first..last-1, and the end copy of an end move with them.
inline int first_bond(int first, EndCopy ends) { return ends == EndCopy::kFirst ? 0 : first; }
inline int last_bond(int last, EndCopy ends) { return ends == EndCopy::kLast ? last : last - 1; }

}  // namespace

void save_stretch(Model& m, int first, int last, EndCopy ends) {
  const Chain& c = m.chain1;
  StretchBuffer& b = m.stretch;
  assert(first >= 1 && last < static_cast<int>(b.x.size()) && last < static_cast<int>(c.x.size()));
  for (int k = first; k <= last; ++k) {
    const auto u = static_cast<std::size_t>(k);
    b.x[u] = c.x[u];
    b.y[u] = c.y[u];
    b.z[u] = c.z[u];
  }
  for (int k = first_bond(first, ends); k <= last_bond(last, ends); ++k)
    b.ivec[static_cast<std::size_t>(k)] = c.ivec[static_cast<std::size_t>(k)];
}

namespace {

// Puts the conformation of the buffer into chain1 and the one of chain1 into the buffer, end copy
// included: the current conformation comes back with the end copy it had, the trial with its own.
void exchange_stretch(Model& m, int first, int last, EndCopy ends) {
  Chain& c = m.chain1;
  StretchBuffer& b = m.stretch;
  for (int k = first; k <= last; ++k) {
    const auto u = static_cast<std::size_t>(k);
    std::swap(b.x[u], c.x[u]);
    std::swap(b.y[u], c.y[u]);
    std::swap(b.z[u], c.z[u]);
  }
  for (int k = first_bond(first, ends); k <= last_bond(last, ends); ++k)
    std::swap(b.ivec[static_cast<std::size_t>(k)], c.ivec[static_cast<std::size_t>(k)]);
}

}  // namespace

void count_attempt(Model& m, int type) {
  m.cnt.ntry_type[static_cast<std::size_t>(type)] += 1.0;
  m.cnt.ntry_rep[static_cast<std::size_t>(m.lad.itemp)] += 1.0;
}

namespace {

// Clash test, energy change, acceptance test and commit of a trial in place; `exchange()` swaps
// the trial and the current conformation between the model and the buffer.
template <class Exchange>
bool finish_trial(Model& m, int type, int first, int last, Exchange&& exchange) {
  if (!look(clash_test(m), first, last)) {
    exchange();
    count_attempt(m, type);
    return false;
  }
  EnergyView ev = energy_view(m);
  const bool memo = long_range_memo(m.bk.memo, m.cnt, m.lad.itemp);
  const float de = trial_energy_change(ev, memo, first, last, exchange);
  int result = kReject;
  metro(m, de, result);
  const bool accepted = result == kAccept;
  if (accepted) {
    m.cnt.nacc_type[static_cast<std::size_t>(type)] += 1.0;
    m.cnt.nacc_rep[static_cast<std::size_t>(m.lad.itemp)] += 1.0;
    commit_trial(ev, first, last);
    exchange();
  }
  count_attempt(m, type);
  return accepted;
}

}  // namespace

void exchange_region(Model& m, int from, int to) {
  OffLattice& o = m.echain1;
  TemplateRecords& t = m.tpl;
  StretchBuffer& b = m.stretch;
  for (int k = from; k <= to; ++k) {
    const auto u = static_cast<std::size_t>(k);
    std::swap(b.ex[u], o.ex[u]);
    std::swap(b.ey[u], o.ey[u]);
    std::swap(b.ez[u], o.ez[u]);
    std::swap(b.esg[u], t.esg[u]);
    std::swap(b.ebis[u], t.ebis[u]);
    std::swap(b.enrm[u], t.enrm[u]);
    std::swap(b.ecb[u], t.ecb[u]);
  }
}

void try_trial(Model& m, int type, int first, int last, EndCopy ends) {
  finish_trial(m, type, first, last, [&] { exchange_stretch(m, first, last, ends); });
}

bool try_trial_region(Model& m, int type, int first, int last, int region_first, int region_last) {
  assert(region_first >= 1 && region_last < static_cast<int>(m.stretch.ex.size()));
  return finish_trial(m, type, first, last, [&] {
    exchange_stretch(m, first, last, EndCopy::kNone);
    exchange_region(m, region_first, region_last);
  });
}

}  // namespace torvel
