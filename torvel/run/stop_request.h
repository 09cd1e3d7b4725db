// A stop asked for from outside (SIGTERM, SIGINT): the handler only notes it, and the drivers look
// at the note between slots, where the run can be written down and continued exactly.
#pragma once

namespace torvel {

// Installs the handlers of SIGTERM and SIGINT that note a stop request.
void install_stop_handlers();

// Whether a stop was asked for since the start (or the last clear_stop_request).
bool stop_requested();

// Forgets a noted request (for tests that run several simulations in one process).
void clear_stop_request();

}  // namespace torvel
