#include "unattended/main_form.h"

#include "platform/defaults.h"
#include "platform/settings_file.h"

namespace unattended {

TMainForm::TMainForm(platform::Application& application) : application_(application) {
  try {
    FormCreate();
  } catch (const std::exception& error) {
    application_.ShowException(error);
  }
}

TMainForm::~TMainForm() {
  try {
    FormDestroy();
  } catch (const std::exception& error) {
    application_.ShowException(error);
  }
}

void TMainForm::FormCreate() {
  BitmapList.Clear();
  {
    const platform::TIniFile settings(kSettingsFileName);
    Folder = settings.ReadString(kSettingsSection, kSettingsKey, platform::DefaultBitmapFolder());
  }
  FillBitmapList(Folder);
  if (BitmapList.Count() < 1) {
    application_.ShowError("Error", "No bitmaps in specified folder: " + Folder);
  } else if (SetWallpaper(core::PickBitmap(BitmapList))) {
    // No desktop took the change: a timer must not report success. The
    // reason is on standard error already, where its log keeps it; the run
    // still ends as usual and writes the settings back.
    application_.Fail();
  }
  application_.Terminate();
}

void TMainForm::FormDestroy() {
  {
    platform::TIniFile settings(kSettingsFileName);
    settings.WriteString(kSettingsSection, kSettingsKey, Folder);
  }
  BitmapList.Clear();
}

int Run() {
  platform::Application application;
  // The main form has no window to keep hidden; the application's own is
  // hidden before the start, as on every platform.
  application.HideApplicationWindow();
  application.Initialize();
  application.SetTitle("Velmuro");
  {
    TMainForm form(application);
    application.Run();
  }  // halt: the form is destroyed and writes the settings back
  return application.ExitCode();
}

}  // namespace unattended
