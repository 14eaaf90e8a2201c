// The message box as both programs show it, drawn by the toolkit module on
// the offscreen platform: its text is shown exactly as given, never read as
// markup, since it often holds a folder name that the user chose.

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QtTest>

#include "platform/message_box.h"
#include "tests/support/modal_box.h"

class MessageBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void textIsShownAsPlainText_data();
  void textIsShownAsPlainText();
};

void MessageBoxTest::textIsShownAsPlainText_data() {
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("text");

  QTest::newRow("markup in a folder name")
      << "Error" << "No bitmaps in specified folder: /home/me/<b>x</b> &amp; <font size=7>BIG</font>";
  QTest::newRow("a whole document") << "Error" << "<html><body><h1>Big</h1><img src=/etc/passwd></body></html>";
  QTest::newRow("a link") << "Error" << "No bitmaps in specified folder: <a href=\"file:///\">here</a>";
  QTest::newRow("a lone ampersand and brackets") << "Error" << "No bitmaps in specified folder: /a & b <c> d";
  QTest::newRow("an entity alone") << "Error" << "No bitmaps in specified folder: &lt;&#65;&gt;";
  QTest::newRow("markup in the caption") << "<b>Velmuro</b>" << "Unable to write to Velmuro2.ini.";
  QTest::newRow("non-ASCII and a tab") << "Error" << QStringLiteral("No bitmaps in specified folder: /home/m\u00e9/B\u00fccher\t<i>");
}

void MessageBoxTest::textIsShownAsPlainText() {
  QFETCH(QString, caption);
  QFETCH(QString, text);

  QString shownCaption, shownText;
  Qt::TextFormat boxFormat = Qt::AutoText, labelFormat = Qt::AutoText;
  bool shown = false;
  const bool seen = testsupport::WhileBoxIsShown(
      [&] { shown = platform::ShowErrorMessage(caption.toStdString(), text.toStdString()); },
      [&](QMessageBox* box) {
        shownCaption = box->windowTitle();
        shownText = box->text();
        boxFormat = box->textFormat();
        for (const QLabel* label : box->findChildren<QLabel*>()) {
          if (label->text() == text) labelFormat = label->textFormat();
        }
        box->accept();
      });

  QVERIFY(shown);
  QVERIFY(seen);
  QCOMPARE(shownCaption, caption);
  QCOMPARE(shownText, text);
  QCOMPARE(boxFormat, Qt::PlainText);
  // The label that draws the text, not only the box's setting.
  QCOMPARE(labelFormat, Qt::PlainText);
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  MessageBoxTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "message_box_test.moc"
