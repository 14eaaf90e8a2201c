#pragma once
// The programs' defaults that differ from one platform to the next.

#include <string>

namespace platform {

// The folder the programs offer when the user has not chosen one. On Linux,
// the bitmaps that come with Velmuro, found relative to the program itself
// (share/velmuro/bitmaps beside its bin folder, in the build tree as once
// installed), so that a moved install offers its own; the folder is named
// whether or not it is there. On Windows, c:\windows.
std::string DefaultBitmapFolder();

}  // namespace platform
