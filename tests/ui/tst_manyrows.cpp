// A list of a million files in the window's list view: scrolling to its end,
// sorting by a text and by a number column, and selecting a row far down
// show the right rows. (How long each takes is measured by the benchmark.)
#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <QTreeView>

#include "app/columns.h"
#include "app/filelist.h"
#include "app/options.h"
#include "app/ui/filelistmodel.h"
#include "app/ui/imagelist.h"
#include "support/manyrows.h"

namespace {

constexpr int kRows = 1000000;

QString Text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

class ManyRowsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    savedColumns_ = app::columnIds;
    app::columnIds = testutil::kManyRowsColumns;
    list_.KeepSortKeys(true);  // as the window's list does
    testutil::FillManyRows(list_, kRows);
    images_ = new ui::TImageList(this);
    model_ = new ui::FileListModel(list_, *images_, this);
    view_ = new QTreeView;
    testutil::SetUpListView(*view_);
    view_->setModel(model_);
    view_->resize(900, 600);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_));
  }

  void cleanupTestCase() {
    delete view_;
    app::columnIds = savedColumns_;
  }

  void scrollsToTheEnd() {
    QCOMPARE(model_->rowCount(), kRows);
    view_->scrollToBottom();
    QApplication::processEvents();
    const QModelIndex top = view_->indexAt(QPoint(5, 5));
    QVERIFY(top.isValid());
    QVERIFY(top.row() > kRows - 60);
    QVERIFY(view_->visualRect(model_->index(kRows - 1, 0)).intersects(view_->viewport()->rect()));
    // Rows came in name order and the list is sorted by name: the last row
    // on screen is one of the last files added.
    QCOMPARE(model_->data(model_->index(kRows - 1, 0)).toString(), Text(list_.Caption(kRows - 1)));
    QVERIFY(model_->data(model_->index(kRows - 1, 0)).toString().endsWith(QStringLiteral("clip-0999999.avi")));
  }

  void sortsByTextAndNumberColumns() {
    for (const int column : {1, 2}) {
      list_.ColumnClick(column);
      model_->Reset();
      view_->scrollToTop();
      QApplication::processEvents();
      QCOMPARE(model_->rowCount(), kRows);
      for (int i = 0; i + 1 < kRows; i += 997) QVERIFY2(list_.Compare(i, i + 1) <= 0, qPrintable(QString::number(i)));
      // The shown cell is the one of the row now at the top.
      QCOMPARE(model_->data(model_->index(0, column)).toString().toStdString(), list_.Cell(0, column));
    }
    // The number column sorts by its figure, in the direction of the click.
    const long first = app::LeadingInteger(list_.Cell(0, 2));
    const long last = app::LeadingInteger(list_.Cell(kRows - 1, 2));
    QVERIFY(first != last);
    QCOMPARE(first > last, list_.fileSortDescending[2]);
  }

  void selectsARowFarDown() {
    const int row = kRows - 12345;
    const uint32_t id = list_.Id(row);
    view_->selectionModel()->setCurrentIndex(model_->index(row, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view_->scrollTo(model_->index(row, 0));
    QApplication::processEvents();
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().row(), row);
    QCOMPARE(list_.IndexOfId(id), row);
    QVERIFY(view_->visualRect(model_->index(row, 0)).intersects(view_->viewport()->rect()));
  }

 private:
  app::FileList list_;
  app::ColumnIds savedColumns_{};
  ui::TImageList* images_ = nullptr;
  ui::FileListModel* model_ = nullptr;
  QTreeView* view_ = nullptr;
};

QTEST_MAIN(ManyRowsTest)
#include "tst_manyrows.moc"
