#include "platform/message_box.h"

#include <windows.h>

#include <string>

#include "platform/diagnostics.h"

namespace platform {

// The box belongs to the program's active window where it has one (Velmuro1's
// form): that window is disabled while the box is open and active again when
// it closes. A program without a window (Velmuro2) gets a task-modal box.
// Either way the box is centred on the screen and brought to the front,
// since a program without a window is never in the foreground when its box
// appears.
bool ShowErrorMessage(std::string_view caption, std::string_view text) {
  const std::string captionText(caption), bodyText(text);
  const HWND owner = GetActiveWindow();
  const UINT modality = owner != nullptr ? MB_APPLMODAL : MB_TASKMODAL;
  const int answer = MessageBoxA(owner, bodyText.c_str(), captionText.c_str(),
                                 MB_OK | MB_ICONERROR | MB_SETFOREGROUND | modality);
  if (answer > 0) return true;
  SayOnStandardError(bodyText);
  return false;
}

}  // namespace platform
