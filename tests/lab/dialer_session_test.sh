#!/usr/bin/env bash
# The dialer's end-to-end session (tests/dialer/main/dialer_session_test.cpp) on a
# virtual X server: the real engine against SIPp on loopback, the "null:"
# sound device, a picture of the screen at each state saved into
# $HB_DIALER_SHOTS (default: dialer-session/ in the build folder).
exec bash "$(dirname "$0")/dialer_xvfb.sh" 'DialerSession.*' dialer-session
