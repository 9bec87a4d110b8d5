// The master grid's drawing, measured on the purchase documents of the demo
// database, shown off-screen at the main window's size:
//
//   A one-record step (the Down key, delivered to the grid, then the paint it
//   causes) walking through 1,000 and through 100,000 documents: the step must
//   cost the same at both sizes (goal: under 1 ms), since it repaints one new
//   row, the old and the new current row and one indicator cell.
//
//   A full repaint of the grid with all 100,000 documents marked against one
//   with none marked: the selection is asked once per visible row, so the two
//   should cost the same, apart from drawing ticks instead of clear boxes;
//   a third case marks everything but the rows on screen to leave the ticks
//   out of the comparison.
//
//   build/bin/grid_bench [--benchmark_filter=...]
//
// The detail table's record set stays closed, so that a step measures the
// grid and the master record set alone. The databases are built once in a
// temporary folder and removed at exit.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/MainGrids.h"
#include "app/fonts.h"
#include "data/Dms.h"
#include "grid/Wwdbgrid.h"
#include "platform/datetime.h"
#include "support/scratch.h"
#include "tools/demodb.h"

namespace fs = std::filesystem;

namespace {

// Counts the pixels of the paints a widget receives.
class PaintedArea : public QObject {
 public:
  explicit PaintedArea(QWidget* widget) { widget->installEventFilter(this); }
  long long pixels = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) pixels += (long long)r.width() * r.height();
    return false;
  }
};

// The demo database with `n` purchase documents of one item each.
const std::string& databaseOf(int n) {
  static std::map<int, std::string> built;
  auto it = built.find(n);
  if (it != built.end()) return it->second;
  const std::string path = (bench::scratchFolder("gridbench") / ("demo-" + std::to_string(n) + ".db")).string();
  demodb::DemoSizes sizes;
  sizes.purchaseDocs = n;
  sizes.maxPurchaseItems = 1;
  sizes.salesDocs = 10;
  sizes.maxSalesItems = 1;
  demodb::build(path, sizes, 7, true);
  return built.emplace(n, path).first->second;
}

// The purchase page's grid as the main window shows it: 786 x 209 outside.
struct Scene {
  data::TDm dm;
  QWidget window;
  TwwDBGrid* grid = new TwwDBGrid;

  explicit Scene(int documents) {
    dm.ADOConnection.SetConnectionString(
        "Provider=SQLOLEDB.1;Password=;Persist Security Info=True;User ID=SA;Initial Catalog=ZELPO;"
        "Data Source=sqlite:" + databaseOf(documents));
    configureMasterGrid(*grid, changesGridDefinitions());
    grid->setDataSource(&dm.dsChanges);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid);
    grid->setFixedSize(786, 209);
    window.show();
    data::TADOQuery& q = dm.qryChanges;
    q.Parameters().ParamByName("bgn_no").setAsString("000000000");
    q.Parameters().ParamByName("end_no").setAsString("999999999");
    q.Parameters().ParamByName("bgn_date").setAsString("1900/1/1");
    q.Parameters().ParamByName("end_date").setAsString("2999/12/31");
    q.Open();
    if (q.RecordCount() != documents) throw std::runtime_error("unexpected record count");
    window.activateWindow();
    grid->setFocus();
    settle();
  }

  static void settle() {
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
  }
};

// Seconds per step or per paint, by name: real time and CPU time. On a
// machine shared with other work the real time includes waiting for a core;
// the CPU time is what the grid costs.
std::map<std::string, double> gSeconds, gCpuSeconds;

void BM_StepDown(benchmark::State& state) {
  const int n = int(state.range(0));
  Scene scene(n);
  data::TADOQuery& q = scene.dm.qryChanges;
  long long steps = 0;
  PaintedArea painted(scene.grid->viewport());
  for (auto _ : state) {
    if (q.RecNo() >= n) {
      state.PauseTiming();
      q.First();
      Scene::settle();
      state.ResumeTiming();
    }
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(scene.grid, &down);
    Scene::settle();
    ++steps;
  }
  // The repainted part of the client area, in data rows of 22 pixels.
  state.counters["rows/step"] =
      benchmark::Counter(double(painted.pixels) / double(scene.grid->viewport()->width() * 22) /
                         double(std::max(1LL, steps)));
  state.SetItemsProcessed(steps);
}

// Argument 0: nothing marked; 1: every document marked; 2: every document
// marked but the ones on screen, so that the boxes drawn are the same clear
// boxes as with none and only the size of the selected list differs.
void BM_FullRepaint(benchmark::State& state) {
  const int marks = int(state.range(0));
  Scene scene(100000);
  if (marks != 0) scene.grid->SelectAllRecords();
  Scene::settle();
  data::TADOQuery& q = scene.dm.qryChanges;
  q.MoveBy(50000);
  Scene::settle();
  if (marks == 2) {
    const int rows = scene.grid->DataLink()->RecordCount();
    const int at = scene.grid->DataLink()->ActiveRecord();
    q.MoveBy(-at);
    for (int i = 0; i < rows; ++i) {
      scene.grid->UnselectRecord();
      if (i + 1 < rows) q.Next();
    }
    q.MoveBy(at - (rows - 1));
    Scene::settle();
  }
  const int expected[] = {0, 100000, 100000 - scene.grid->DataLink()->RecordCount()};
  if (scene.grid->SelectedList().Count() != expected[marks]) throw std::runtime_error("marks");
  for (auto _ : state) {
    scene.grid->viewport()->repaint();
  }
  state.SetItemsProcessed(state.iterations());
}

class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      const double unit = r.time_unit == benchmark::kMillisecond   ? 1e-3
                          : r.time_unit == benchmark::kMicrosecond ? 1e-6
                          : r.time_unit == benchmark::kSecond      ? 1.0
                                                                   : 1e-9;
      gSeconds[r.benchmark_name()] = r.GetAdjustedRealTime() * unit;
      gCpuSeconds[r.benchmark_name()] = r.GetAdjustedCPUTime() * unit;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void printSummary() {
  auto get = [](const std::map<std::string, double>& table, const std::string& name) {
    for (const auto& [key, seconds] : table)
      if (key.rfind(name + "/", 0) == 0 || key == name) return seconds;
    return -1.0;
  };
  std::printf("\nSummary (real time; CPU time in brackets)\n");
  auto line = [&](const char* label, const char* name, const char* goal) {
    std::printf("  %-38s %8.3f ms  (%6.3f ms)  %s\n", label, get(gSeconds, name) * 1e3,
                get(gCpuSeconds, name) * 1e3, goal);
  };
  auto ratio = [&](const char* label, const char* a, const char* b, const char* goal) {
    const double real = get(gSeconds, a) / get(gSeconds, b), cpu = get(gCpuSeconds, a) / get(gCpuSeconds, b);
    std::printf("  %-38s %8.2fx     (%5.2fx)     %s\n", label, real, cpu, goal);
  };
  if (get(gSeconds, "BM_StepDown/1000") > 0 && get(gSeconds, "BM_StepDown/100000") > 0) {
    line("one-record step, 1,000 documents", "BM_StepDown/1000", "goal < 1 ms");
    line("one-record step, 100,000 documents", "BM_StepDown/100000", "goal < 1 ms");
    ratio("ratio 100,000 / 1,000", "BM_StepDown/100000", "BM_StepDown/1000", "goal about 1x");
  }
  if (get(gSeconds, "BM_FullRepaint/0") > 0 && get(gSeconds, "BM_FullRepaint/1") > 0) {
    line("full repaint, none marked", "BM_FullRepaint/0", "");
    line("full repaint, 100,000 marked", "BM_FullRepaint/1", "(ticked boxes drawn)");
    line("full repaint, all but the rows shown", "BM_FullRepaint/2", "(clear boxes drawn)");
    ratio("ratio all marked / none", "BM_FullRepaint/1", "BM_FullRepaint/0", "ticks cost drawing");
    ratio("ratio all but shown / none", "BM_FullRepaint/2", "BM_FullRepaint/0", "goal at most 1x (noise aside)");
  }
}

}  // namespace

BENCHMARK(BM_StepDown)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_FullRepaint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  installFontSubstitutions();
  platform::RegionalFormats f;
  platform::setRegionalFormats(f);
  benchmark::Initialize(&argc, argv);
  Summary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printSummary();
  return 0;
}
