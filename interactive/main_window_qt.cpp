#include "interactive/main_window_qt.h"

#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

#include "platform/defaults.h"

namespace interactive {
namespace {

// Sizes and positions in pixels at 96 dots per inch; Qt scales them with the
// device pixel ratio, so the layout stays the same on a high-density screen.
constexpr QSize kClientSize(185, 105);
constexpr QRect kLabel1Rect(12, 8, 64, 13);
constexpr QRect kButton1Rect(55, 64, 75, 25);
constexpr QRect kEdit1Rect(12, 24, 161, 21);
constexpr int kFontPixelSize = 11;

// A label that always underlines its mnemonic although no control is bound
// to it. QLabel shows the ampersand itself unless it has a buddy, and a buddy
// would make the mnemonic move the focus.
class MnemonicLabel final : public QLabel {
 public:
  using QLabel::QLabel;

  QSize TextSize() const { return fontMetrics().size(Qt::TextShowMnemonic, text()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, palette(),
                          isEnabled(), text(), foregroundRole());
  }
};

// "MS Sans Serif" where it is installed; elsewhere the font matcher gives the
// desktop's nearest sans-serif face, at the same pixel size.
QFont FormFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kFontPixelSize);
  return font;
}

}  // namespace

MainWindow::MainWindow() : form_(*this) {
  // A fixed dialog frame: a caption, a system menu and a close box, but no
  // minimise or maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QString::fromUtf8(kWindowCaption));
  setFont(FormFont());
  setFixedSize(kClientSize);

  auto* label1 = new MnemonicLabel(QString::fromUtf8(kLabel1Caption), this);
  label1->setObjectName(QStringLiteral("Label1"));
  label1->setTextFormat(Qt::PlainText);
  // The form's layout holds where its font has the metrics it was drawn
  // with; a wider face lengthens the label instead of cutting its text.
  label1->setGeometry(QRect(kLabel1Rect.topLeft(), kLabel1Rect.size().expandedTo(label1->TextSize())));
  label1_ = label1;

  button1_ = new QPushButton(QString::fromUtf8(kButton1Caption), this);
  button1_->setObjectName(QStringLiteral("Button1"));
  button1_->setGeometry(kButton1Rect);
  button1_->setDefault(true);
  connect(button1_, &QPushButton::clicked, this, [this] { form_.Button1Click(); });

  edit1_ = new QLineEdit(QFile::decodeName(QByteArray::fromStdString(platform::DefaultBitmapFolder())), this);
  edit1_->setObjectName(QStringLiteral("Edit1"));
  edit1_->setGeometry(kEdit1Rect);
  edit1_->setAccessibleName(QString::fromUtf8(kEdit1AccessibleName));
  edit1_->selectAll();
  edit1_->installEventFilter(this);

  setTabOrder(edit1_, button1_);
  edit1_->setFocus();

  form_.FormCreate();
  CentreOnScreen();
}

MainWindow::~MainWindow() { form_.FormDestroy(); }

void MainWindow::CentreOnScreen() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  // The frame is known once the window exists on the screen: centre it
  // again with the frame counted, before it is first drawn.
  if (!event->spontaneous() && !shown_) {
    shown_ = true;
    CentreOnScreen();
  }
  QWidget::showEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // As in a dialog, Enter that no control has used presses the default
  // button, wherever the focus is.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      modifiers == Qt::NoModifier && button1_->isEnabled()) {
    button1_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // A Windows edit box types nothing for Alt with a printable key: such a
  // key is a mnemonic, and Alt+B (the label's letter, bound to nothing) must
  // not replace the selected folder with "b". Ctrl with Alt is AltGr on
  // Windows, which types text; X11 and Wayland report AltGr without Alt.
  // Mnemonics that are bound (Alt+C) are shortcuts and never arrive here.
  if (watched == edit1_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers();
    if (modifiers.testFlag(Qt::AltModifier) && !modifiers.testFlag(Qt::ControlModifier) &&
        !key->text().isEmpty() && key->text().front().isPrint()) {
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

std::string MainWindow::Edit1Text() const { return QFile::encodeName(edit1_->text()).toStdString(); }

}  // namespace interactive
