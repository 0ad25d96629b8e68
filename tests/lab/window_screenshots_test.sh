#!/usr/bin/env bash
# Pictures of the main window, the settings dialog, the call log, a message
# box and the skin menu over the default skin
# (tests/dialer/main/window_screenshots_test.cpp) on a virtual X server,
# saved into $HB_DIALER_SHOTS (default: window-screenshots/ in the build
# folder) for a person to look at.
exec bash "$(dirname "$0")/dialer_xvfb.sh" 'WindowScreenshots.*' window-screenshots
