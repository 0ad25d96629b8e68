// Loads the web view module (dialer/web/WebViewModule.h) on the first
// web view: in the web helper program (dialer/webhost), which builds this
// file in, and in tests that drive the module directly. UI thread only.
#pragma once

#include "dialer/web/WebViewModule.h"

#include <string>

// Where the module is: beside the program (a build), else in
// <program folder>/../lib/Halvix_Brio (an installed program).
std::string WebViewModulePath();

// The module at `path` (WebViewModulePath() when empty), loaded once and
// kept; null when it cannot be loaded.
IWebViewModule* LoadWebViewModule(const std::string& path = {});
