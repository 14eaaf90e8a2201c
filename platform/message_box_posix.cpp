#include <dlfcn.h>

#include <string>

#include "platform/diagnostics.h"
#include "platform/message_box.h"
#include "platform/program_files.h"

// The box itself is drawn by the toolkit module (message_box_qt.cpp), loaded
// on the first message: a program that shows none never loads the toolkit.

namespace platform {
namespace {

using ShowFunction = int (*)(const char* caption, const char* text);

ShowFunction LoadShowFunction() {
  std::string error;
  if (void* module = posix::OpenProgramModule("velmuro-msgbox.so", error)) {
    return reinterpret_cast<ShowFunction>(dlsym(module, "velmuro_show_error"));
  }
  SayOnStandardError("cannot load the message box module: " + error);
  return nullptr;
}

}  // namespace

bool ShowErrorMessage(std::string_view caption, std::string_view text) {
  static const ShowFunction show = LoadShowFunction();
  const std::string captionText(caption), bodyText(text);
  if (show != nullptr && show(captionText.c_str(), bodyText.c_str()) == 0) return true;
  SayOnStandardError(bodyText);
  return false;
}

}  // namespace platform
