#pragma once
// The hidden main form of Velmuro2: the whole change runs while the form is
// created, and the folder is written back to the settings file when it is
// destroyed.

#include <string>

#include "core/bitmap_choice.h"
#include "platform/application.h"

namespace unattended {

// The settings file and where the folder lives in it.
inline constexpr const char* kSettingsFileName = "Velmuro2.ini";
inline constexpr const char* kSettingsSection = "Bitmap folder";
inline constexpr const char* kSettingsKey = "Folder";

class TMainForm : public core::BitmapChoice {
 public:
  // Runs FormCreate; an error raised there is shown by the application.
  explicit TMainForm(platform::Application& application);
  // Runs FormDestroy; an error raised there is shown by the application.
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  void FormCreate();
  void FormDestroy();

 private:
  platform::Application& application_;
};

// Velmuro2 from start to halt; the process exit status.
int Run();

}  // namespace unattended
