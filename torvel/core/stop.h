// A stop of the run decided by the program itself (its message already written): main ends the
// process with the carried status. The normal end and the end by processor budget are status 0.
#pragma once

namespace torvel {

struct RunStop {
  int status;
};

}  // namespace torvel
