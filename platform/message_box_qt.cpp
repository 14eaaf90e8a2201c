// The toolkit module behind ShowErrorMessage: one exported function, loaded
// by message_box_posix.cpp only when a message must be shown.

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <optional>

#include "platform/toolkit_platform.h"

extern "C" __attribute__((visibility("default"))) int velmuro_show_error(const char* caption,
                                                                       const char* text) {
  std::optional<QApplication> ownApplication;
  if (QApplication::instance() == nullptr) {
    // Without a display the toolkit would abort the whole process.
    if (!platform::PrepareToolkitPlatform()) return -1;
    static int argc = 1;
    static char name[] = "Velmuro";
    static char* argv[] = {name, nullptr};
    ownApplication.emplace(argc, argv);
  }

  QMessageBox box(QMessageBox::Critical, QString::fromLocal8Bit(caption),
                  QString::fromLocal8Bit(text), QMessageBox::Ok);
  // The text often holds a folder name, which may look like markup: left to
  // guess, the box would draw "<b>x</b>" bold and "&amp;" as "&".
  box.setTextFormat(Qt::PlainText);
  // The box settles its final size as it is shown: centre it after that.
  box.show();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = box.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    box.move(frame.topLeft());
  }
  box.exec();
  return 0;
}
