#pragma once
// The files that come with this program (Linux): the modules it loads and
// the helper programs it names, found relative to the program itself, beside
// it in the build tree or in their folders once installed, so that an
// install can move.

#include <string>

namespace platform::posix {

// The folder holding this program's executable file, read once; empty where
// it cannot be found.
const std::string& ProgramFolder();

// The helper program `name` (velmuro-restore) that comes with this one:
// beside it in the build tree, in the helper folder once installed. Empty
// when neither holds an executable file of that name.
std::string HelperProgram(const std::string& name);

// Loads the module `name` (a file name such as "velmuro-x11.so"): from
// beside the program in the build tree, or from the library folder once
// installed (reached from the programs' folder or from the helper folder).
// Null, with the loader's reason in `error`, when neither loads. A module
// stays loaded for the process's life.
void* OpenProgramModule(const std::string& name, std::string& error);

}  // namespace platform::posix
