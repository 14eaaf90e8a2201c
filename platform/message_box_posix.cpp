#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "platform/message_box.h"
#include "platform/posix_util.h"

// The box itself is drawn by the toolkit module (message_box_qt.cpp), loaded
// on the first message: a program that shows none never loads the toolkit.

namespace platform {
namespace {

using ShowFunction = int (*)(const char* caption, const char* text);

ShowFunction LoadShowFunction() {
  const std::string& folder = posix::ProgramFolder();
  if (folder.empty()) return nullptr;
  // Beside the program in the build tree; in the library folder once installed.
  for (const std::string& candidate :
       {folder + "/velmuro-msgbox.so", folder + "/" VELMURO_MODULE_FROM_BIN "/velmuro-msgbox.so"}) {
    if (void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      return reinterpret_cast<ShowFunction>(dlsym(module, "velmuro_show_error"));
    }
  }
  std::fprintf(stderr, "Velmuro: cannot load the message box module: %s\n", dlerror());
  return nullptr;
}

}  // namespace

bool ShowErrorMessage(std::string_view caption, std::string_view text) {
  static const ShowFunction show = LoadShowFunction();
  const std::string captionText(caption), bodyText(text);
  if (show != nullptr && show(captionText.c_str(), bodyText.c_str()) == 0) return true;
  std::fprintf(stderr, "%s: %s\n", captionText.c_str(), bodyText.c_str());
  return false;
}

}  // namespace platform
