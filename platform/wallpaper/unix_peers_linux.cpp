/*
 * Ties sockets to programs through the kernel's inode numbers: an inode found among a process's
 * descriptors can be looked up in the map of listening paths. Both are read afresh from /proc on
 * each call, and a source that cannot be opened gives an empty result, not an error.
 */
#include "platform/wallpaper/unix_peers.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/atomic_file.h"

namespace platform::wallpaper {

std::map<unsigned long, std::string> ListeningUnixSockets() {
  std::map<unsigned long, std::string> sockets;
  std::string table;
  if (!posix::ReadFile("/proc/net/unix", table)) return sockets;
  std::size_t start = table.find('\n');  // past the heading
  while (start != std::string::npos && start + 1 < table.size()) {
    const std::size_t end = table.find('\n', start + 1);
    const std::string line = table.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    // Moves on before parsing, so that the `continue` below cannot stay on one line; npos after
    // the last line ends the loop.
    start = end;
    // Num: RefCount Protocol Flags Type St Inode Path; the path is the
    // rest of the line, blanks and all.
    unsigned long flags = 0, inode = 0;
    int pathAt = 0;
    // %n is not counted among the conversions, hence 2 for three variables.
    if (std::sscanf(line.c_str(), "%*s %*s %*s %lx %*x %*x %lu %n", &flags, &inode, &pathAt) != 2 || pathAt == 0) {
      continue;
    }
    constexpr unsigned long kAcceptsConnections = 0x10000;
    const std::string path = line.substr(static_cast<std::size_t>(pathAt));
    if ((flags & kAcceptsConnections) != 0 && path.starts_with('/')) sockets[inode] = path;
  }
  return sockets;
}

// A descriptor of a socket links to "socket:[INODE]".
std::set<unsigned long> SocketsOf(long pid) {
  std::set<unsigned long> inodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code linkError;
    // A link that cannot be read gives an empty target, which fails the match below.
    const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
    unsigned long inode = 0;
    if (std::sscanf(target.c_str(), "socket:[%lu]", &inode) == 1) inodes.insert(inode);
  }
  return inodes;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  // Inode numbers are unique only within one device, so both must match.
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace platform::wallpaper
