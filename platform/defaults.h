#pragma once
// The programs' defaults that differ from one platform to the next.

namespace platform {

// The folder the programs offer when the user has not chosen one.
extern const char* const kDefaultBitmapFolder;

}  // namespace platform
