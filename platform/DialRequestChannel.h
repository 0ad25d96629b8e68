// Where the web dialing control hands dial requests to the dialer: a Unix
// datagram socket in the user's private runtime folder. The folder keeps
// other users from reaching the socket at all, and the receiver checks the
// credentials the kernel attaches to each datagram, so a dial request that
// comes this way is known to come from the user's own programs.
#pragma once

#include <sys/un.h>

#include <string>

namespace platform {

// The socket's path: a fixed name in RuntimeFolder(). "" when that folder
// is missing, is not a folder, belongs to another user, or lets anyone but
// its owner in (reported on stderr), or when the path is too long for a
// socket address.
std::string DialRequestSocketPath();

// Fills `out` with the Unix socket address of `path` (the dialer binds it,
// the web control sends to it). False, and `out` names no path, when `path`
// is empty or does not fit in a socket address.
bool DialRequestAddress(const std::string& path, sockaddr_un& out);

} // namespace platform
