// The support log: one line on the error output for each event a support
// person asks about (a login's outcome, a registration's state, a call's
// start and end with its final SIP status, an error box shown):
//   Halvix_Brio <YYYY-MM-DD hh:mm:ss UTC>: <text>
// Callers pass no credentials, PINs or request addresses: only what the
// event is, statuses and counts. Thread-safe; each line is one write, so
// lines of several threads never interleave.
#pragma once

namespace platform {

// printf-style text; control characters become spaces and a line end is
// added. A text longer than about 500 bytes is cut.
void SupportLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace platform
