#!/usr/bin/env bash
# The login road end to end (tests/dialer/login/login_session_test.cpp) on a
# virtual X server: the local provider over HTTPS with a test CA, SIPp as
# registrar and echo callee, the user id and PIN typed into the login dialog,
# the balance shown, a call to the echo number with file sound devices; a
# picture of the screen at each state saved into $HB_DIALER_SHOTS (default:
# login-session/ in the build folder).
exec bash "$(dirname "$0")/dialer_xvfb.sh" 'LoginSession.*' login-session
