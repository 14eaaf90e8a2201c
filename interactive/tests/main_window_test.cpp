// The window of Velmuro1 in this process, on the offscreen platform. Changes
// go through the real wallpaper layer to the GNOME background settings, kept
// by GSettings in a keyfile under a temporary configuration folder, and are
// read back with the gsettings tool, as another program would see them.

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>
#include <QtTest>
#include <cstdlib>
#include <functional>
#include <memory>

#include "interactive/main_window_qt.h"
#include "tests/support/home.h"
#include "tests/support/modal_box.h"
#include "tests/support/test_bitmap.h"

namespace {

// What the test saw of a modal message box that came up during an action.
struct SeenBox {
  bool seen = false;
  QString text;
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  int buttonCount = 0;
  bool modal = false;
  QRect frame;
  bool closedByEnter = false;
};

// Runs `action`; a message box that it opens is read and then closed with
// Enter from a timer, since the box holds the action until it closes.
SeenBox RunAndCloseBox(const std::function<void()>& action) {
  SeenBox seen;
  seen.seen = testsupport::WhileBoxIsShown(action, [&](QMessageBox* box) {
    seen.text = box->text();
    seen.caption = box->windowTitle();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    seen.buttonCount = static_cast<int>(box->buttons().size());
    seen.modal = box->isModal();
    seen.frame = box->frameGeometry();
    QTest::keyClick(box, Qt::Key_Return);
    seen.closedByEnter = !box->isVisible();
    if (box->isVisible()) box->reject();  // do not hang the test on a box Enter leaves open
  });
  return seen;
}

// The wallpaper recorded in the user's settings, as a URI.
QString Wallpaper() {
  QProcess gsettings;
  gsettings.start(QStringLiteral("gsettings"),
                  {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.background"),
                   QStringLiteral("picture-uri")});
  if (!gsettings.waitForFinished(10000) || gsettings.exitCode() != 0) {
    return QStringLiteral("<gsettings failed: %1>").arg(QString::fromLocal8Bit(gsettings.readAllStandardError()));
  }
  QString value = QString::fromUtf8(gsettings.readAllStandardOutput()).trimmed();
  if (value.size() >= 2 && value.front() == u'\'' && value.back() == u'\'') value = value.mid(1, value.size() - 2);
  return value;
}

QString Uri(const QString& path) { return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()); }

void WriteBitmap(const QString& path) { testsupport::WriteBitmap(QFile::encodeName(path).toStdString()); }

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void windowFrameCaptionAndFont();
  void controls_data();
  void controls();
  void focusAndTabOrder();
  void keysTypedIntoTheFolderBox_data();
  void keysTypedIntoTheFolderBox();
  void eachWayOfPressingChangeSetsTheWallpaper_data();
  void eachWayOfPressingChangeSetsTheWallpaper();
  void aFolderWithoutBitmapsShowsTheErrorMessage_data();
  void aFolderWithoutBitmapsShowsTheErrorMessage();
  void aChangeNoDesktopTakesShowsWhy_data();
  void aChangeNoDesktopTakesShowsWhy();
  void everyClickScansTheFolderAgain();
  void theFolderIsTakenExactlyAsTyped();

 private:
  QString Folder(const QString& name) {
    const QString path = folders_->filePath(name);
    QDir().mkpath(path);
    return path;
  }
  template <typename T>
  T* Control(const char* name) {
    return window_->findChild<T*>(QString::fromLatin1(name));
  }

  enum Press { kMouseClick, kReturnInEdit, kKeypadEnterInEdit, kReturnOnButton, kAltCInEdit };

  QTemporaryDir data_;  // fixtures made by the _data tables, shared by their rows
  std::unique_ptr<interactive::MainWindow> window_;
  std::unique_ptr<QTemporaryDir> folders_;  // a fresh one per test
};

void MainWindowTest::init() {
  folders_ = std::make_unique<QTemporaryDir>();
  QVERIFY(folders_->isValid());
  window_ = std::make_unique<interactive::MainWindow>();
  window_->show();
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void MainWindowTest::cleanup() {
  window_.reset();
  folders_.reset();
}

void MainWindowTest::windowFrameCaptionAndFont() {
  QCOMPARE(window_->windowTitle(), QStringLiteral("Desktop wallpaper"));
  QCOMPARE(window_->size(), QSize(185, 105));
  QCOMPARE(window_->minimumSize(), QSize(185, 105));
  QCOMPARE(window_->maximumSize(), QSize(185, 105));

  const Qt::WindowFlags flags = window_->windowFlags();
  QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
  QVERIFY(flags.testFlag(Qt::WindowTitleHint));
  QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

  const QPoint screenCentre = window_->screen()->availableGeometry().center();
  QVERIFY2((window_->frameGeometry().center() - screenCentre).manhattanLength() <= 2,
           qPrintable(QStringLiteral("window centre %1,%2, screen centre %3,%4")
                          .arg(window_->frameGeometry().center().x())
                          .arg(window_->frameGeometry().center().y())
                          .arg(screenCentre.x())
                          .arg(screenCentre.y())));

  const QFont font = window_->font();
  QCOMPARE(font.family(), QStringLiteral("MS Sans Serif"));
  QCOMPARE(font.pixelSize(), 11);
  QCOMPARE(QFontInfo(font).pixelSize(), 11);
  if (!QFontDatabase::families().contains(QStringLiteral("MS Sans Serif"))) {
    // The stand-in must be a sans-serif face, not whatever comes first.
    QCOMPARE(font.styleHint(), QFont::SansSerif);
    QVERIFY2(!QFontInfo(font).fixedPitch(), qPrintable(QFontInfo(font).family()));
  }
}

void MainWindowTest::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("className");
  QTest::addColumn<int>("creationOrder");
  QTest::addColumn<QRect>("rect");
  QTest::addColumn<QString>("text");

  QTest::newRow("Label1") << "Label1" << "QLabel" << 0 << QRect(12, 8, 64, 13) << "&Bitmap folder:";
  QTest::newRow("Button1") << "Button1" << "QPushButton" << 1 << QRect(55, 64, 75, 25) << "&Change";
  // The default folder as the package installs it: the box must show it whole.
  QTest::newRow("Edit1") << "Edit1" << "QLineEdit" << 2 << QRect(12, 24, 161, 21) << "/usr/share/velmuro/bitmaps";
}

void MainWindowTest::controls() {
  QFETCH(QString, name);
  QFETCH(QString, className);
  QFETCH(int, creationOrder);
  QFETCH(QRect, rect);
  QFETCH(QString, text);

  QList<QWidget*> created;
  for (QObject* child : window_->children()) {
    if (auto* widget = qobject_cast<QWidget*>(child)) created.append(widget);
  }
  QCOMPARE(created.size(), 3);
  QWidget* control = created.at(creationOrder);
  QCOMPARE(control->objectName(), name);
  QVERIFY(control->inherits(className.toLatin1()));
  QVERIFY(control->isVisible());
  QCOMPARE(control->font(), window_->font());

  // The text and the room it has inside the control's frame and margins.
  QRect textRoom;
  QSize textSize = control->fontMetrics().size(Qt::TextShowMnemonic, text);
  if (auto* label = qobject_cast<QLabel*>(control)) {
    QCOMPARE(label->text(), text);
    QCOMPARE(label->buddy(), nullptr);
    textRoom = label->contentsRect();
    // The label is as laid out unless the font in use is wider than the
    // one the layout was made for; then it grows to the right, never cut.
    QCOMPARE(control->pos(), rect.topLeft());
    QCOMPARE(control->size(), rect.size().expandedTo(textSize));
  } else {
    QCOMPARE(control->geometry(), rect);
    if (auto* button = qobject_cast<QPushButton*>(control)) {
      QCOMPARE(button->text(), text);
      QVERIFY(button->isDefault());
      QStyleOptionButton option;
      option.initFrom(button);
      option.features |= QStyleOptionButton::DefaultButton;
      textRoom = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      // The bitmaps that come with Velmuro, found from the program's folder:
      // in the build tree, where this test runs, they lie deeper than in /usr.
      QCOMPARE(edit->text(), QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/velmuro/bitmaps"));
      QCOMPARE(edit->accessibleName(), QStringLiteral("Bitmap folder"));
      QStyleOptionFrame option;
      option.initFrom(edit);
      option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
      textRoom = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                     .marginsRemoved(edit->textMargins());
      textSize = QSize(control->fontMetrics().horizontalAdvance(text), control->fontMetrics().height());
    }
  }
  QVERIFY2(textRoom.width() >= textSize.width() && textRoom.height() >= textSize.height(),
           qPrintable(QStringLiteral("%1 needs %2x%3 for its text, has %4x%5")
                          .arg(name)
                          .arg(textSize.width())
                          .arg(textSize.height())
                          .arg(textRoom.width())
                          .arg(textRoom.height())));
}

void MainWindowTest::focusAndTabOrder() {
  auto* edit = Control<QLineEdit>("Edit1");
  auto* button = Control<QPushButton>("Button1");
  QCOMPARE(QApplication::focusWidget(), edit);
  // The text starts selected, so typing replaces it.
  QCOMPARE(edit->selectedText(), edit->text());

  QTest::keyClick(edit, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), button);
  QTest::keyClick(button, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), edit);
  QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(QApplication::focusWidget(), button);

  // The label's mnemonic is shown but bound to nothing.
  QTest::keyClick(button, Qt::Key_B, Qt::AltModifier);
  QCOMPARE(QApplication::focusWidget(), button);
}

void MainWindowTest::keysTypedIntoTheFolderBox_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("types");

  // Alt with a printable key is a mnemonic: it types nothing, bound or not.
  QTest::newRow("Alt+B, the label's unbound letter") << int(Qt::Key_B) << int(Qt::AltModifier) << "b" << false;
  QTest::newRow("Alt+Shift+X") << int(Qt::Key_X) << int(Qt::AltModifier | Qt::ShiftModifier) << "X" << false;
  QTest::newRow("Alt+5") << int(Qt::Key_5) << int(Qt::AltModifier) << "5" << false;
  QTest::newRow("Alt+space") << int(Qt::Key_Space) << int(Qt::AltModifier) << " " << false;
  QTest::newRow("Alt+e acute") << int(Qt::Key_Eacute) << int(Qt::AltModifier) << QStringLiteral("\u00e9") << false;
  // AltGr: Ctrl+Alt on Windows, a level shift without Alt on X11 and Wayland.
  QTest::newRow("AltGr+Q as Ctrl+Alt gives @") << int(Qt::Key_At) << int(Qt::ControlModifier | Qt::AltModifier) << "@" << true;
  QTest::newRow("AltGr+E on X11 gives the euro sign") << int(Qt::Key_unknown) << int(Qt::GroupSwitchModifier) << QStringLiteral("\u20ac") << true;
  QTest::newRow("plain b") << int(Qt::Key_B) << int(Qt::NoModifier) << "b" << true;
  QTest::newRow("Shift+B") << int(Qt::Key_B) << int(Qt::ShiftModifier) << "B" << true;
}

void MainWindowTest::keysTypedIntoTheFolderBox() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(QString, text);
  QFETCH(bool, types);
  auto* edit = Control<QLineEdit>("Edit1");
  const QString start = edit->text();
  QCOMPARE(edit->selectedText(), start);

  QTest::sendKeyEvent(QTest::Click, edit, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));

  QCOMPARE(QApplication::focusWidget(), edit);
  if (types) {
    QCOMPARE(edit->text(), text);  // typed over the selection
  } else {
    QCOMPARE(edit->text(), start);
    QCOMPARE(edit->selectedText(), start);
  }
}

void MainWindowTest::eachWayOfPressingChangeSetsTheWallpaper_data() {
  QTest::addColumn<int>("press");
  QTest::newRow("mouse click") << int(kMouseClick);
  QTest::newRow("Return in the edit box") << int(kReturnInEdit);
  QTest::newRow("keypad Enter in the edit box") << int(kKeypadEnterInEdit);
  QTest::newRow("Return on the button") << int(kReturnOnButton);
  QTest::newRow("Alt+C in the edit box") << int(kAltCInEdit);
}

void MainWindowTest::eachWayOfPressingChangeSetsTheWallpaper() {
  QFETCH(int, press);
  auto* edit = Control<QLineEdit>("Edit1");
  auto* button = Control<QPushButton>("Button1");
  // A bitmap name of its own per row, so that no row sees an earlier one's.
  const QString bitmap =
      Folder(QStringLiteral("pictures")) + u'/' + QString::fromLatin1(QTest::currentDataTag()) + ".bmp";
  WriteBitmap(bitmap);
  edit->setText(QFileInfo(bitmap).path());
  QVERIFY(Wallpaper() != Uri(bitmap));

  const SeenBox box = RunAndCloseBox([&] {
    switch (press) {
      case kMouseClick:
        QTest::mouseClick(button, Qt::LeftButton);
        break;
      case kReturnInEdit:
        QTest::keyClick(edit, Qt::Key_Return);
        break;
      case kKeypadEnterInEdit:
        QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
        break;
      case kReturnOnButton:
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        break;
      case kAltCInEdit: {
        // A mnemonic presses the button visibly: the click comes a moment later.
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::keyClick(edit, Qt::Key_C, Qt::AltModifier);
        QVERIFY(clicked.wait(5000));
        break;
      }
    }
  });

  QVERIFY2(!box.seen, qPrintable(box.text));
  QCOMPARE(Wallpaper(), Uri(bitmap));
  QCOMPARE(edit->text(), QFileInfo(bitmap).path());
  QVERIFY(window_->isVisible());
}

void MainWindowTest::aFolderWithoutBitmapsShowsTheErrorMessage_data() {
  QTest::addColumn<QString>("folder");

  // Not a bitmap in sight: other pictures, a bitmap one level down.
  const QString empty = data_.filePath(QStringLiteral("no bitmaps"));
  QDir().mkpath(empty + "/deeper");
  QFile(empty + "/notes.txt").open(QIODevice::WriteOnly);
  QFile(empty + "/photo.png").open(QIODevice::WriteOnly);
  WriteBitmap(empty + "/deeper/below.bmp");
  QTest::newRow("folder without bitmaps") << empty;

  // An empty box scans "/*.bmp", the root.
  if (QDir(QStringLiteral("/")).entryList({QStringLiteral("*.bmp")}, QDir::AllEntries | QDir::System | QDir::Hidden).isEmpty()) {
    QTest::newRow("empty edit box") << QString();
  }
  QTest::newRow("missing folder") << data_.filePath(QStringLiteral("missing"));

  const QString bitmap = data_.filePath(QStringLiteral("a.bmp"));
  WriteBitmap(bitmap);
  QTest::newRow("a bitmap's own path") << bitmap;
}

void MainWindowTest::aFolderWithoutBitmapsShowsTheErrorMessage() {
  QFETCH(QString, folder);
  auto* edit = Control<QLineEdit>("Edit1");
  edit->setText(folder);
  const QString before = Wallpaper();

  const SeenBox box = RunAndCloseBox([&] { QTest::mouseClick(Control<QPushButton>("Button1"), Qt::LeftButton); });

  QVERIFY(box.seen);
  QCOMPARE(box.text, QStringLiteral("No bitmaps in the specified folder."));
  QCOMPARE(box.caption, QStringLiteral("Error"));
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(box.buttonCount, 1);
  QVERIFY(box.modal);
  const QPoint offCentre = box.frame.center() - window_->screen()->availableGeometry().center();
  QVERIFY2(std::abs(offCentre.x()) <= 1 && std::abs(offCentre.y()) <= 1,
           qPrintable(QStringLiteral("the box is %1,%2 off the screen's centre").arg(offCentre.x()).arg(offCentre.y())));
  QVERIFY(box.closedByEnter);

  // The wallpaper is untouched and the window goes on as before.
  QCOMPARE(Wallpaper(), before);
  QVERIFY(window_->isVisible());
  QCOMPARE(edit->text(), folder);
}

void MainWindowTest::aChangeNoDesktopTakesShowsWhy_data() {
  QTest::addColumn<QByteArray>("desktop");
  QTest::addColumn<QByteArray>("bitmap");  // the bytes of the one .bmp in the folder
  QTest::addColumn<QString>("shown");      // the box's text; empty: no box

  QTemporaryDir pictures;
  WriteBitmap(pictures.filePath(QStringLiteral("a.bmp")));
  QFile good(pictures.filePath(QStringLiteral("a.bmp")));
  QVERIFY(good.open(QIODevice::ReadOnly));
  const QByteArray bitmap = good.readAll();

  QTest::newRow("no supported desktop")
      << QByteArray("NoSuchDesktop") << bitmap
      << QStringLiteral("The wallpaper was not changed: no supported desktop was found: the session names none "
                        "that Velmuro knows (XDG_CURRENT_DESKTOP is \"NoSuchDesktop\") and has no display "
                        "(neither DISPLAY nor WAYLAND_DISPLAY is set).");
  // A refused file stays silent in the window, as ever.
  QTest::newRow("a file that is no bitmap") << QByteArray("GNOME") << QByteArray("not a picture") << QString();
}

// Standard error, written to a file while an action runs.
class CapturedStderr {
 public:
  CapturedStderr() : saved_(dup(2)) {
    file_.open();
    fflush(stderr);
    dup2(file_.handle(), 2);
  }
  ~CapturedStderr() { Restore(); }
  QString Text() {
    Restore();
    file_.seek(0);
    return QString::fromLocal8Bit(file_.readAll());
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  QTemporaryFile file_;
  int saved_;
};

void MainWindowTest::aChangeNoDesktopTakesShowsWhy() {
  QFETCH(QByteArray, desktop);
  QFETCH(QByteArray, bitmap);
  QFETCH(QString, shown);
  const QString folder = Folder(QStringLiteral("pictures"));
  QFile file(folder + "/only.bmp");
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bitmap);
  file.close();
  Control<QLineEdit>("Edit1")->setText(folder);
  const QString before = Wallpaper();
  // No display either, so that no generic setter takes what the desktop cannot.
  const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
  qputenv("XDG_CURRENT_DESKTOP", desktop);
  qunsetenv("DISPLAY");
  qunsetenv("WAYLAND_DISPLAY");

  CapturedStderr stderrOfTheClick;
  const SeenBox box = RunAndCloseBox([&] { QTest::mouseClick(Control<QPushButton>("Button1"), Qt::LeftButton); });
  const QString said = stderrOfTheClick.Text();
  qputenv("XDG_CURRENT_DESKTOP", "GNOME");
  if (!display.isEmpty()) qputenv("DISPLAY", display);
  if (!wayland.isEmpty()) qputenv("WAYLAND_DISPLAY", wayland);

  QCOMPARE(box.seen, !shown.isEmpty());
  if (box.seen) {
    QCOMPARE(box.text, shown);
    QCOMPARE(box.caption, QStringLiteral("Error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(box.closedByEnter);
  }
  // One line for the log in either case.
  QVERIFY2(said.startsWith(QStringLiteral("Velmuro: the wallpaper was not changed: ")) && said.count(u'\n') == 1,
           qPrintable(said));
  QCOMPARE(Wallpaper(), before);
  QVERIFY(window_->isVisible());
}

void MainWindowTest::everyClickScansTheFolderAgain() {
  const QString folder = Folder(QStringLiteral("changing"));
  Control<QLineEdit>("Edit1")->setText(folder);
  auto click = [&] { return RunAndCloseBox([&] { QTest::mouseClick(Control<QPushButton>("Button1"), Qt::LeftButton); }); };

  QVERIFY(click().seen);

  WriteBitmap(folder + "/first.bmp");
  QVERIFY(!click().seen);
  QCOMPARE(Wallpaper(), Uri(folder + "/first.bmp"));

  QVERIFY(QFile::remove(folder + "/first.bmp"));
  WriteBitmap(folder + "/second.bmp");
  QVERIFY(!click().seen);
  QCOMPARE(Wallpaper(), Uri(folder + "/second.bmp"));

  QVERIFY(QFile::remove(folder + "/second.bmp"));
  QVERIFY(click().seen);
  QCOMPARE(Wallpaper(), Uri(folder + "/second.bmp"));
}

void MainWindowTest::theFolderIsTakenExactlyAsTyped() {
  // Twins that differ by a trailing blank: trimming the text would pick the
  // wrong one.
  WriteBitmap(Folder(QStringLiteral("pictures")) + "/without blank.bmp");
  const QString typed = Folder(QStringLiteral("pictures ")) + "/";
  WriteBitmap(typed + "with blank.bmp");
  auto* edit = Control<QLineEdit>("Edit1");

  // Typed over the selected start text, as a user would.
  QTest::keyClicks(edit, typed);
  QCOMPARE(edit->text(), typed);
  const SeenBox box = RunAndCloseBox([&] { QTest::keyClick(edit, Qt::Key_Return); });

  QVERIFY2(!box.seen, qPrintable(box.text));
  // The separator the user typed is kept, so the path has two.
  QCOMPARE(Wallpaper(), Uri(typed + "/with blank.bmp"));
  QCOMPARE(edit->text(), typed);
}

// Everything the test touches lives in one private home: the user's home,
// configuration, runtime and temporary folders, and the GSettings keyfile;
// no session bus. QT_SCALE_FACTOR is left as the caller set it, so that the
// same checks run at more than one device pixel ratio. The home is static,
// so that it also goes where QTest ends the program itself (-datatags).
int main(int argc, char** argv) {
  static const testsupport::PrivateHome home({.name = "velmuro1-test",
                                              .env = {{"GSETTINGS_BACKEND", "keyfile"},
                                                      {"XDG_CURRENT_DESKTOP", "GNOME"},
                                                      {"QT_QPA_PLATFORM", "offscreen"}}});
  if (!home.error().empty()) return 2;
  QApplication application(argc, argv);
  MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
