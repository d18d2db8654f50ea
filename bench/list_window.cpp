// The window's list with many rows (default a million): how fast the rows
// come into the list and how much memory they take, then, in a list view
// set up as the main window's (offscreen platform unless one is set), the
// time to show it, to scroll a page and to the end, to sort by a text, a
// number and the name column, and to select a row far down. Medians of five.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/columns.h"
#include "app/filelist.h"
#include "app/ui/filelistmodel.h"
#include "app/ui/imagelist.h"
#include "support/manyrows.h"

namespace {

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

double Median(const std::function<void()>& step, int runs = 5) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    timer.start();
    step();
    QApplication::processEvents();
    ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  QApplication application(argc, argv);
  app::columnIds = testutil::kManyRowsColumns;

  const long before = StatusKiB("VmRSS:");
  app::FileList list;
  list.KeepSortKeys(true);  // as the window's list does
  QElapsedTimer timer;
  timer.start();
  testutil::FillManyRows(list, n);
  const double fillSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  const long after = StatusKiB("VmRSS:");
  std::printf("%d rows: %.0f rows/s into the list, %.1f MiB (%.0f bytes a row)\n", n, n / fillSeconds,
              static_cast<double>(after - before) / 1024.0, static_cast<double>(after - before) * 1024.0 / n);

  ui::TImageList images;
  ui::FileListModel model(list, images);
  QTreeView view;
  testutil::SetUpListView(view);
  timer.restart();
  view.setModel(&model);
  view.resize(900, 600);
  view.show();
  QApplication::processEvents();
  std::printf("show: %.1f ms\n", static_cast<double>(timer.nsecsElapsed()) / 1e6);

  QScrollBar* bar = view.verticalScrollBar();
  std::printf("scroll a page: %.2f ms\n", Median([&] { bar->setValue(bar->value() + bar->pageStep()); }));
  std::printf("scroll to the end and back: %.2f ms\n", Median([&] {
                view.scrollToBottom();
                QApplication::processEvents();
                view.scrollToTop();
              }));
  for (const int column : {1, 2, 0}) {
    double sortMs = 0;
    const double total = Median([&] {
      QElapsedTimer sortTimer;
      sortTimer.start();
      list.ColumnClick(column);
      sortMs = static_cast<double>(sortTimer.nsecsElapsed()) / 1e6;
      model.Reset();
    });
    std::printf("sort by column %d (%s): %.1f ms (the list's sort of the last run: %.1f ms)\n", column,
                column == 0 ? "name" : column == 1 ? "text" : "number", total, sortMs);
  }
  int row = n / 3;
  std::printf("select a row: %.2f ms\n", Median([&] {
                row += 7919;
                view.selectionModel()->setCurrentIndex(model.index(row % n, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                view.scrollTo(model.index(row % n, 0));
              }));
  std::printf("largest resident set: %.1f MiB\n", static_cast<double>(StatusKiB("VmHWM:")) / 1024.0);
  return 0;
}
