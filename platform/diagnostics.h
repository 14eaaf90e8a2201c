#pragma once
// Lines for standard error. Every line a program writes there, from any of
// its parts, starts with the program's name as the user types it
// ("Velmuro2: No bitmaps in specified folder: /x"), so that a journal or a
// terminal shared with other programs tells who is speaking.

#include <string_view>

namespace platform {

// Names the running program; its main does so before anything is said.
// Until then the name is "Velmuro".
void SetProgramName(std::string_view name);

// Writes "<program>: <text>" and a line break to standard error, in one
// piece.
void SayOnStandardError(std::string_view text);

}  // namespace platform
