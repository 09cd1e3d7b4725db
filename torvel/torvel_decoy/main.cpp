// torvel: folds one protein chain on a cubic lattice by replica-exchange Monte Carlo. It takes no
// arguments; every input comes from fixed file names in the working directory.
#include <cstdio>     // std::fprintf
#include <exception>  // std::exception
#include <memory>     // std::make_unique

#include "textio/error.h"
#include "torvel/run/driver.h"
#include "torvel/run/model.h"
#include "torvel/run/setup.h"
#include "torvel/run/stop.h"

int main(int argc, char** /*argv*/) {
  if (argc > 1) {
    std::fprintf(stderr, "torvel: takes no arguments; it reads in.dd and its other files from the working directory\n");
    return 2;
  }
  int status = 0;
  try {
    auto m = std::make_unique<torvel::Model>();
    torvel::run_setup(*m, ".");
    torvel::run_simulation(*m);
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
