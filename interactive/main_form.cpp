#include "interactive/main_form.h"

#include "platform/message_box.h"

namespace interactive {

void TMainForm::FormCreate() { BitmapList.Clear(); }

void TMainForm::FormDestroy() { BitmapList.Clear(); }

void TMainForm::Button1Click() {
  Folder = controls_.Edit1Text();
  FillBitmapList(Folder);
  if (BitmapList.Count() < 1) {
    platform::ShowErrorMessage(kErrorCaption, kNoBitmapsMessage);
    return;
  }
  if (const auto failure = SetWallpaper(core::PickBitmap(BitmapList))) {
    platform::ShowErrorMessage(kErrorCaption, *failure);
  }
}

}  // namespace interactive
