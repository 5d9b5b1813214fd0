// The real dialogs: a message box stays on the screen whatever its text, with its text, title,
// icon and buttons as asked; the file dialogs' filters as QFileDialog takes them.
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "support/modal_steps.h"
#include "ui/dialogs.h"
#include "ui/start_options.h"

using tovask::ui::QtDialogs;
using tovask::ui::QtNameFilter;
using tovask::ui::testing::WhenModal;

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // A short text and an error log of 6,000 lines (as an extraction into an unwritable folder
  // gives) and one of a single very long line: the box and its OK button lie on the screen,
  // the text is the whole text and the long ones scroll inside the box.
  void messageBoxStaysOnTheScreen() {
    QString longLog;
    for (int i = 0; i < 6000; ++i) {
      longLog += QStringLiteral("43:不能创建文件 /read-only/folder/entry-%1.txt\n").arg(i);
    }
    const struct {
      const char* name;
      QString text;
      bool scrolls;
    } cases[] = {
        {"short", QStringLiteral("压缩包已损坏"), false},
        {"6000 lines", longLog, true},
        {"one long line", QString(20000, QLatin1Char('x')), true},
    };
    for (const auto& c : cases) {
      bool checked = false;
      WhenModal([&](QWidget* window) {
        auto* box = qobject_cast<QMessageBox*>(window);
        QVERIFY2(box != nullptr, c.name);
        const QRect screen = box->screen()->availableGeometry();
        QVERIFY2(screen.contains(box->frameGeometry()), c.name);
        QCOMPARE(box->windowTitle(), QString("错误"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->text(), c.text);
        QPushButton* ok = qobject_cast<QPushButton*>(box->button(QMessageBox::Ok));
        QVERIFY2(ok != nullptr && ok->isVisible(), c.name);
        QVERIFY2(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())), c.name);
        QCOMPARE(box->findChild<QWidget*>("messageScrollArea") != nullptr, c.scrolls);
        tovask::ui::testing::SaveShot(box, QStringLiteral("message_box_") + c.name);
        checked = true;
        ok->click();
      });
      QVERIFY(
          QtDialogs().Message(nullptr, c.text, QStringLiteral("错误"), tovask::ui::kBoxCritical));
      QVERIFY2(checked, c.name);
    }
  }

  // Qt's own texts in Chinese, also the file dialogs' type names its catalogue lacks; the
  // default locale (dates, sizes, MIME type names) is zh_CN.
  void qtTextsInChinese() {
    tovask::ui::ChineseQtTexts texts;
    texts.Install();
    QCOMPARE(QLocale().name(), QString("zh_CN"));
    QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Folder"), QString("文件夹"));
    QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "%1 File"),
             QString("%1 文件"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QString("查找范围："));
    QCOMPARE(QLocale().formattedDataSize(2), QString("2 字节"));
  }

  // "All files" is "*" on this system: a name without a dot (Makefile) is offered; several
  // pairs become QFileDialog's filters in their order.
  void nameFiltersOfferEveryFile() {
    QCOMPARE(QtNameFilter("Tvk压缩包(*.tvk)|*.tvk"), QString("Tvk压缩包(*.tvk)"));
    QCOMPARE(QtNameFilter("所有文件(*)|*|Tvk压缩包(*.tvk)|*.tvk"),
             QString("所有文件(*);;Tvk压缩包(*.tvk)"));
    QCOMPARE(QtNameFilter("plain"), QString("plain"));
    QVERIFY(QDir::match(QStringLiteral("*"), QStringLiteral("Makefile")));
  }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
