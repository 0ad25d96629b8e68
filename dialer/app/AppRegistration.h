// The program's application id under HKEY_CLASSES_ROOT of the settings
// store: what the "RegServer" switch writes and "UnregServer" removes.
//   AppID\{252A1A2D-6F89-4927-A2EE-623C1F78806D}   (default) = "Halvix_Brio"
//   AppID\Halvix_Brio.EXE                          AppID = "{252A1A2D-...}"
// "AppID" itself is never removed. Failures are not reported, as the
// switches end the program either way. Any thread.
#pragma once

inline constexpr char kAppIdKey[] = "AppID";
inline constexpr char kAppIdGuid[] = "{252A1A2D-6F89-4927-A2EE-623C1F78806D}";
inline constexpr char kAppExeKey[] = "Halvix_Brio.EXE";

void RegisterAppId();
void UnregisterAppId();
