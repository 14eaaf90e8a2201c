#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// Whether standard error is the journal of a systemd service: the manager
// names that stream in JOURNAL_STREAM as "device:inode". A variable that a
// program started from a service inherited names another stream.
bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  unsigned long long device = 0, inode = 0;
  char rest = 0;
  if (stream == nullptr || std::sscanf(stream, "%llu:%llu%c", &device, &inode, &rest) != 2) return false;
  struct stat status {};
  return fstat(STDERR_FILENO, &status) == 0 && device == status.st_dev && inode == status.st_ino;
}

}  // namespace

bool ShowErrorMessage(std::string_view caption, std::string_view text) {
  static const ShowFunction show = LoadShowFunction();
  const std::string captionText(caption), bodyText(text);
  // A service's box may wait unseen until the unit's time runs out: its
  // journal has the message at once.
  const bool journal = StandardErrorIsJournal();
  if (journal) SayOnStandardError(bodyText);
  if (show != nullptr && show(captionText.c_str(), bodyText.c_str()) == 0) return true;
  if (!journal) SayOnStandardError(bodyText);
  return false;
}

}  // namespace platform
