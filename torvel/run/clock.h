// The processor-time clock of the drivers: the budget check after every move, read at a stride of
// moves so that the clock costs little, and the pacing of the progress lines on standard error.
#pragma once

namespace torvel {

struct Model;

// Processor time used by the process, in seconds.
double processor_seconds();

// Seconds to hours, one single-precision multiplication.
inline constexpr float kSecondsToHours = 0.00027777778f;

inline float processor_hours() { return static_cast<float>(processor_seconds()) * kSecondsToHours; }

// Processor time of the whole run: this process's and, for a run taken up again from a
// checkpoint, the time its earlier processes used.
double run_seconds(const Model& m);
float run_hours(const Model& m);

// Reading the processor clock is a system call that costs about as much as a whole move, so it is
// read after the first move and then at a stride of moves that grows (at most doubling) towards
// about 2 ms of processor time. A budget stop therefore comes within a few milliseconds of the
// budget, and the clock costs a negligible share of the moves.
class BudgetClock {
 public:
  // Call after every move. At a read, stores the processor hours in the driver's hour_real and
  // returns true when hour_real - t0 exceeds the budget hour_max.
  bool after_move(Model& m, float t0 = 0.0f);

 private:
  static constexpr double kStrideSeconds = 0.002;
  static constexpr long kMaxStride = 1L << 20;
  long stride_ = 1, since_ = 0;
  double last_ = -1.0;
};

// Progress lines: after the first completed cycle, then at most one per kProgressSeconds of
// processor time. They go to standard error only, so the outputs of a run do not depend on them.
class Progress {
 public:
  explicit Progress(bool on) : on_(on) {}
  // Whether a line is due now; if so, `seconds` receives the processor time to report.
  bool due(double& seconds);

 private:
  static constexpr double kProgressSeconds = 5.0;
  bool on_;
  bool written_ = false;
  double last_ = 0.0;
};

}  // namespace torvel
