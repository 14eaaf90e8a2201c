#pragma once
// The window of Velmuro1 drawn with Qt Widgets. It only shows the controls
// and forwards their events; the handlers are TMainForm's.

#include <QWidget>
#include <string>

#include "interactive/main_form.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace interactive {

class MainWindow final : public QWidget, private MainFormControls {
 public:
  // Creates the controls, runs FormCreate and places the window in the
  // middle of the screen; the caller shows it.
  MainWindow();
  // Runs FormDestroy.
  ~MainWindow() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CentreOnScreen();
  std::string Edit1Text() const override;

  QLabel* label1_;
  QPushButton* button1_;
  QLineEdit* edit1_;
  TMainForm form_;
  bool shown_ = false;
};

}  // namespace interactive
