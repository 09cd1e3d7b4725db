// The note of a stop request. A signal handler can reach nothing but process-wide state, and may
// only store to a lock-free atomic or a volatile sig_atomic_t: this one flag is therefore the one
// piece of state outside the Model, and the handler does nothing but set it.
#include "torvel/run/stop_request.h"

#include <signal.h>  // sigaction, sigemptyset, SIGTERM, SIGINT

#include <csignal>  // std::sig_atomic_t

namespace torvel {

namespace {

volatile std::sig_atomic_t g_stop_requested = 0;

extern "C" void note_stop(int) { g_stop_requested = 1; }

}  // namespace

void install_stop_handlers() {
  struct sigaction sa {};
  sa.sa_handler = note_stop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // a write in progress goes on instead of failing with EINTR
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

bool stop_requested() { return g_stop_requested != 0; }

void clear_stop_request() { g_stop_requested = 0; }

}  // namespace torvel
