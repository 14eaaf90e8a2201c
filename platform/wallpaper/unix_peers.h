#pragma once
// What the kernel tells of the Unix sockets of a session's programs (Linux):
// which sockets a process holds and which paths programs listen on, so that
// the backends of Wayland compositors find the program behind a socket and
// the socket of a program.

#include <map>
#include <set>
#include <string>

namespace platform::wallpaper {

// True when `a` and `b` are the same file (both there, same device and
// inode), however each path reaches it.
bool SameFile(const std::string& a, const std::string& b);

// The inodes of the sockets process `pid` holds descriptors of; none for a
// process that has ended or is another user's.
std::set<unsigned long> SocketsOf(long pid);

// The Unix sockets that listen on a path (no abstract names), by inode, as
// /proc/net/unix lists them for this process's network namespace.
std::map<unsigned long, std::string> ListeningUnixSockets();

}  // namespace platform::wallpaper
