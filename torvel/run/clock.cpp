// The processor-time clock of the drivers.
#include "torvel/run/clock.h"

#include <algorithm>  // std::max, std::min
#include <ctime>      // clock_gettime

#include "torvel/run/model.h"

namespace torvel {

double processor_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double run_seconds(const Model& m) { return processor_seconds() + m.drv.seconds_before; }

float run_hours(const Model& m) { return static_cast<float>(run_seconds(m)) * kSecondsToHours; }

// The first call always reads the clock but only sets last_; from the second read on, the stride
// aims at kStrideSeconds of moves and can at most double per read. For example, 1 µs per move
// gives a target of 2000, so the stride goes 2, 4, 8 and onward until capped there.
bool BudgetClock::after_move(Model& m, float t0) {
  if (++since_ < stride_) return false;
  const double now = run_seconds(m);
  DriverState& d = m.drv;
  d.hour_real = static_cast<float>(now) * kSecondsToHours;
  d.clock_read = true;
  if (last_ >= 0.0) {
    const double per_move = (now - last_) / static_cast<double>(since_);
    // A zero measured interval between reads counts as fast moves and aims at kMaxStride, still
    // limited by the doubling.
    long target = per_move > 0.0 ? static_cast<long>(kStrideSeconds / per_move) : kMaxStride;
    target = std::max(1L, std::min(target, kMaxStride));
    stride_ = std::min(target, 2 * stride_);
  }
  last_ = now;
  since_ = 0;
  return d.hour_real - t0 > m.cfg.hour_max;
}

// The first call while on always returns true; later calls return true only after kProgressSeconds
// of this process's own processor time.
bool Progress::due(double& seconds) {
  if (!on_) return false;
  const double now = processor_seconds();
  if (written_ && now - last_ < kProgressSeconds) return false;
  written_ = true;
  last_ = now;
  seconds = now;
  return true;
}

}  // namespace torvel
