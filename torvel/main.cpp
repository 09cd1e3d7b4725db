// torvel: folds one protein chain on a cubic lattice by replica-exchange Monte Carlo. Every input
// comes from fixed file names in the working directory; the command line only asks for help, the
// version or progress lines. A checkpoint found in the directory is continued.
#include <cstdio>     // std::fprintf
#include <cstdlib>    // std::getenv
#include <exception>  // std::exception
#include <memory>     // std::make_unique
#include <string>     // std::string
#include <vector>     // std::vector

#include "textio/error.h"
#include "torvel/run/checkpoint.h"
#include "torvel/run/command_line.h"
#include "torvel/run/driver.h"
#include "torvel/run/model.h"
#include "torvel/core/stop.h"

int main(int argc, char** argv) {
  const torvel::CommandLine cl =
      torvel::parse_command_line(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
  if (cl.done) return cl.status;
  double interval = 0.0;
  if (!torvel::parse_checkpoint_interval(std::getenv("TORVEL_CHECKPOINT_SECONDS"), interval)) {
    std::fprintf(stderr,
                 "torvel: TORVEL_CHECKPOINT_SECONDS: expected the processor seconds between checkpoints, a number "
                 "of 0 or more\n");
    return 2;
  }
  int status = 0;
  try {
    auto m = std::make_unique<torvel::Model>();
    m->drv.progress = cl.progress;
    torvel::run_with_checkpoints(*m, ".", interval);
  } catch (const textio::InputError& e) {
    std::fprintf(stderr, "torvel: %s\n", e.what());
    status = 2;
  } catch (const torvel::RunStop& s) {
    status = s.status;
  } catch (const textio::WriteError& e) {
    std::fprintf(stderr, "torvel: %s\n", e.what());
    status = 4;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "torvel: not enough memory for this chain\n");
    status = 3;
  }
  return status;
}
