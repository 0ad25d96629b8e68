// The sound libraries behind PortAudio print their own complaints on the
// error output (ALSA about every card and plug-in it probes, JACK about a
// server that is not running): about a hundred lines at each start on a
// machine without sound, which drown the program's own messages. This
// turns them off through the libraries' own hooks (ALSA's error handler,
// JACK's error and information functions). The program's messages and
// PortAudio's results are unchanged.
#pragma once

namespace platform {

// Installs silent handlers in the ALSA and JACK libraries that are loaded
// now (those PortAudio brought in); loads nothing. Any thread; call it
// once the PortAudio library is open and before it is initialised.
void SilenceSoundLibraryMessages();

} // namespace platform
