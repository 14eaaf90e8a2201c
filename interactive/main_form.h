#pragma once
// The main form of Velmuro1: the handlers behind its window, written once for
// every toolkit that draws the window. A window owns one TMainForm, runs
// FormCreate once its controls exist, Button1Click for every press of
// "&Change" and FormDestroy when it goes away.

#include <string>

#include "core/bitmap_choice.h"

namespace interactive {

// The texts of the window, used exactly as they stand.
inline constexpr const char* kWindowCaption = "Desktop wallpaper";
inline constexpr const char* kLabel1Caption = "&Bitmap folder:";
inline constexpr const char* kButton1Caption = "&Change";
inline constexpr const char* kEdit1AccessibleName = "Bitmap folder";
inline constexpr const char* kErrorCaption = "Error";
inline constexpr const char* kNoBitmapsMessage = "No bitmaps in the specified folder.";

// What the handlers read from the window's controls.
class MainFormControls {
 public:
  // The text of the folder box as the user left it, in the encoding of
  // file names.
  virtual std::string Edit1Text() const = 0;

 protected:
  ~MainFormControls() = default;
};

class TMainForm : public core::BitmapChoice {
 public:
  explicit TMainForm(const MainFormControls& controls) : controls_(controls) {}
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  void FormCreate();
  void FormDestroy();

  // One change: scans the folder in Edit1 afresh and makes one of its
  // bitmaps the wallpaper, or shows the error message when it holds none,
  // or the reason when no desktop could take the change. Nothing confirms a
  // success, and a refused bitmap is not shown either.
  void Button1Click();

 private:
  const MainFormControls& controls_;
};

}  // namespace interactive
