#!/usr/bin/env bash
# Runs a test binary that measures real-time behaviour (voice quality
# through a device paced by the clock, the media clock's own pace) in the
# real-time round-robin class where the system allows it, so that other
# work on a shared machine cannot starve its media threads; elsewhere it
# runs as it is.
if chrt -r 1 true 2>/dev/null; then
  exec chrt -r 1 "$@"
fi
exec "$@"
