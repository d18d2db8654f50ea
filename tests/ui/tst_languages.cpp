// Every shipped language on the offscreen platform: at the smallest window
// size every control is as wide as its caption, the options dialog too, the
// default column widths fit their captions, no two captions of a page, dialog
// or menu share a key, and Qt's own texts speak the language.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QSet>
#include <QtTest>
#include <memory>

#include "app/columns.h"
#include "app/language.h"
#include "app/options.h"
#include "app/program.h"
#include "app/ui/codecspage.h"
#include "app/ui/mainform.h"
#include "app/ui/optionsform.h"
#include "tests/ui/uitest.h"

using ui::TMainForm;

class LanguagesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<uitest::Folders> folders_;

  // A window at its smallest still fits a screen 1024 pixels wide.
  static constexpr int kMaxMinimumWidth = 1024;

  // Each control's width holds its caption, and it lies inside its parent.
  static void CheckControls(QWidget& top, const QString& language) {
    for (QWidget* control : top.findChildren<QWidget*>()) {
      if (!control->isVisibleTo(&top)) continue;
      const bool captioned = qobject_cast<QAbstractButton*>(control) || qobject_cast<QLabel*>(control) ||
                             qobject_cast<QGroupBox*>(control);
      if (!captioned || control->parentWidget() == nullptr) continue;
      const QString what = language + " " + control->objectName() + " \"" +
                           (qobject_cast<QAbstractButton*>(control) ? qobject_cast<QAbstractButton*>(control)->text()
                                                                    : QString()) +
                           "\"";
      QVERIFY2(control->width() >= control->sizeHint().width(), qPrintable(what));
      QVERIFY2(control->parentWidget()->rect().contains(control->geometry()), qPrintable(what));
    }
  }

  // The key a caption's "&" marks (lower case), or a null character.
  static QChar MnemonicKey(QString text) {
    const qsizetype amp = text.replace(QStringLiteral("&&"), QString()).indexOf(QLatin1Char('&'));
    return amp >= 0 && amp + 1 < text.size() ? text[amp + 1].toLower() : QChar();
  }

  // No two captions of one window page (with the page tabs) or of one menu
  // share a key; required: every caption of that kind has one.
  static void CheckKeys(const QStringList& captions, const QStringList& required, const QString& where) {
    QSet<QChar> keys;
    for (const QString& text : captions + required) {
      const QChar key = MnemonicKey(text);
      if (key.isNull()) {
        QVERIFY2(!required.contains(text), qPrintable(where + " has no key: " + text));
        continue;
      }
      QVERIFY2(!keys.contains(key), qPrintable(where + " shares its key: " + text));
      keys.insert(key);
    }
  }

  // The captions of a page's visible buttons.
  template <typename Button>
  static QStringList Captions(QWidget& page) {
    QStringList texts;
    for (Button* b : page.findChildren<Button*>())
      if (b->isVisibleTo(&page)) texts << b->text();
    return texts;
  }

 private slots:
  void initTestCase() { folders_ = std::make_unique<uitest::Folders>(); }

  void everyLanguageShowsWholeCaptions_data() {
    QTest::addColumn<QString>("language");
    const QStringList files = QDir(QStringLiteral(KV_DATA_DIR "/lang")).entryList({"*.txt"}, QDir::Files);
    QVERIFY(files.size() >= 2);
    for (const QString& file : files) QTest::newRow(qPrintable(file)) << file.chopped(4);
  }

  void everyLanguageShowsWholeCaptions() {
    QFETCH(QString, language);
    uitest::Messages messages;
    folders_->ClearRegistry();
    TMainForm form({});
    QVERIFY(!form.startupExit);
    app::settings.szLang = language.toStdString();
    // The options dialog loads the language and gives the list its headers.
    ui::TOptionsForm options(&form);
    QCOMPARE(QString::fromStdString(app::settings.szLang), language);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The smallest size this language allows, on both pages.
    form.resize(100, 100);
    QTRY_COMPARE(form.height(), int(TMainForm::kMinClientHeight));
    QVERIFY(form.width() >= TMainForm::kMinClientWidth);
    CheckControls(*form.PageAVI, language);
    form.PC->setCurrentWidget(form.PageCodecs);
    CheckControls(*form.PageCodecs, language);
    form.PC->setCurrentWidget(form.PageAVI);
    // The smallest width still fits a small screen.
    QVERIFY2(form.minimumWidth() <= kMaxMinimumWidth,
             qPrintable(language + " " + QString::number(form.minimumWidth())));

    // The keys of a page's controls and of the page tabs differ from each
    // other (the other page's controls are hidden, their keys do not
    // count); so do those of each pop-up menu.
    const QStringList tabs = {form.PC->tabText(0), form.PC->tabText(1)};
    CheckKeys(tabs + Captions<QRadioButton>(*form.PageAVI),
              Captions<QPushButton>(*form.PageAVI) + Captions<QCheckBox>(*form.PageAVI), language + " media page");
    CheckKeys(tabs + Captions<QAbstractButton>(*form.PageCodecs), {}, language + " codecs page");
    for (QMenu* menu : form.findChildren<QMenu*>()) {
      QStringList items;
      for (const QAction* action : menu->actions())
        if (!action->isSeparator()) items << action->text();
      CheckKeys({}, items, language + " " + menu->objectName());
    }

    options.show();
    QVERIFY(QTest::qWaitForWindowExposed(&options));
    CheckControls(options, language);

    // Every control of the options dialog has its own mnemonic, and the
    // keyboard visits them as they are laid out.
    QStringList optionCaptions;
    for (QWidget* control : options.findChildren<QWidget*>()) {
      if (auto* label = qobject_cast<QLabel*>(control); label && label->buddy()) optionCaptions << label->text();
      else if (auto* button = qobject_cast<QAbstractButton*>(control)) optionCaptions << button->text();
    }
    CheckKeys({}, optionCaptions, language + " options");
    QStringList chain;
    QWidget* w = options.findChild<QWidget*>(QStringLiteral("Col2"));
    for (int i = 0; w && i < 15; ++i, w = w->nextInFocusChain()) {
      // Controls by name (an editable box's own line edit has none).
      while (w && (w->focusPolicy() == Qt::NoFocus || w->objectName().isEmpty())) w = w->nextInFocusChain();
      if (w) chain << w->objectName();
    }
    QCOMPARE(chain, QStringList({"Col2", "Col3", "Col4", "Col5", "Col6", "Col7", "Col8", "Col9", "ComboLang",
                                 "ChDisableDMO", "ChExpCol", "ChAssocFiles", "ChAssocDir", "Ok", "Cancel"}));

    // Default widths hold the caption of every column.
    const QHeaderView* header = form.LV->header();
    for (int id = 1; id < app::kColumnDefCount; ++id) {
      const QString caption = QString::fromStdString(app::ColumnDefs[static_cast<std::size_t>(id)].caption);
      QVERIFY2(form.DefaultColumnWidth(id) > header->fontMetrics().horizontalAdvance(caption),
               qPrintable(language + " " + caption));
      QVERIFY(form.DefaultColumnWidth(id) >= app::ColumnDefs[static_cast<std::size_t>(id)].defaultWidth);
    }
    options.hide();

    // The codec list keeps its design's column widths: each header fits.
    const QTreeWidget* codecs = form.codecsPage->LVvc;
    const int margin = 2 * codecs->style()->pixelMetric(QStyle::PM_HeaderMargin);
    for (int i = 0; i < codecs->columnCount(); ++i) {
      const QString caption = codecs->headerItem()->text(i);
      QVERIFY2(codecs->header()->fontMetrics().horizontalAdvance(caption) + margin <= codecs->columnWidth(i),
               qPrintable(language + " " + caption));
    }

    // Qt's own texts follow: German dialogs say "Look in:" in German, and
    // every other language whose Qt translation is installed has Qt's texts
    // in its own words too.
    const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
    const QString qtCatalogue = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_" +
                                QString::fromStdString(app::LocaleOfLanguage(language.toStdString())) + ".qm";
    if (language == QLatin1String("English")) QCOMPARE(lookIn, QStringLiteral("Look in:"));
    else if (language == QLatin1String("Deutsch")) QCOMPARE(lookIn, QStringLiteral("Suchen in:"));
    else if (QFile::exists(qtCatalogue)) QVERIFY2(lookIn != QStringLiteral("Look in:"), qPrintable(language));
    app::settings.szLang = "English";
    app::LoadLanguage();
  }
};

QTEST_MAIN(LanguagesTest)
#include "tst_languages.moc"
