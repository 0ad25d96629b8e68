// The main window's timers: fixed ids and periods. Re-arming an armed id
// restarts it.
#pragma once

inline constexpr unsigned TIMER_CALL_CLOCK = 100;        // 1 s, clock tick
inline constexpr unsigned TIMER_BALANCE = 200;           // 60 s, repeating balance request
inline constexpr unsigned TIMER_POST_CALL_BALANCE = 201; // 5 s, one balance request
inline constexpr unsigned TIMER_RING_TIMEOUT = 202;      // 35 s, unanswered call rejected
inline constexpr unsigned TIMER_FIRST_LOGIN = 203;       // 50 ms, first login dialog
inline constexpr unsigned TIMER_LOGOFF = 205;            // 2 s, close after un-REGISTER
inline constexpr unsigned TIMER_NEXT_DOWNLOAD = 206;     // 500 ms, next content download
inline constexpr unsigned TIMER_REPAINT = 207;           // 500 ms, number field over the skin

inline constexpr int kCallClockMs = 1000;
inline constexpr int kBalanceMs = 60000;
inline constexpr int kPostCallBalanceMs = 5000;
inline constexpr int kRingTimeoutMs = 35000;
inline constexpr int kFirstLoginMs = 50;
inline constexpr int kLogoffMs = 2000;
inline constexpr int kNextDownloadMs = 500;
inline constexpr int kRepaintMs = 500;
