#pragma once
// Test support for the toolkit's message boxes: a modal box holds the action
// that opened it until it closes, so a test reads it from a timer while it is
// shown and closes it there.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

namespace testsupport {

// Runs `action`; the first message box it shows is handed to `look`, which
// must close it. Returns whether a box was shown.
inline bool WhileBoxIsShown(const std::function<void()>& action,
                            const std::function<void(QMessageBox*)>& look) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    poll.stop();
    seen = true;
    look(box);
  });
  poll.start();
  action();
  poll.stop();
  return seen;
}

}  // namespace testsupport
