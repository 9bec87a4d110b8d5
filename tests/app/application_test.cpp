// The application object's last guard: an error that leaves an event handler
// is shown in the error box and the event loop goes on.
#include <gtest/gtest.h>

#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <memory>
#include <stdexcept>

#include "app/Application.h"
#include "app/fonts.h"
#include "helpers.h"

namespace {

// Builds the one application object before the first test and destroys it after the last; argc and
// argv are static so that they outlive that object.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "app_application_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<TApplication>(argc, argv);
    installFontSubstitutions();
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<TApplication> app_;
};

// gtest takes ownership of the environment and runs its SetUp before any test.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// An event type of its own, so only Failing reacts to it.
const QEvent::Type kFailing = QEvent::Type(QEvent::User + 1);

class Failing : public QObject {
 public:
  int handled = 0;
  // Other events go to the base class; the test's event is counted before the throw, so the test
  // can see it was handled exactly once.
  bool event(QEvent* e) override {
    if (e->type() != kFailing) return QObject::event(e);
    ++handled;
    throw std::runtime_error("Record not found");
  }
};

TEST(Application, TitleIsTheApplicationName) {
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("資料維護－工具程式"));
}

TEST(Application, AnErrorLeavingAnEventHandlerIsShownAndTheLoopGoesOn) {
  Failing target;
  QString shown;
  whenModal([&shown](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      shown = box->windowTitle() + QLatin1Char('|') + box->text();
      box->accept();
    }
  });
  // Posting makes the event loop deliver the event, so the throw leaves a handler inside
  // processEvents, where the application's guard has to catch it.
  QCoreApplication::postEvent(&target, new QEvent(kFailing));
  bool loopWentOn = false;
  // The loop runs until this 50 ms timer fires or 3 s pass; the timer firing shows the loop went
  // on after the error.
  QTimer::singleShot(50, [&] { loopWentOn = true; });
  QElapsedTimer clock;
  clock.start();
  while (!loopWentOn && clock.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

  EXPECT_EQ(target.handled, 1);
  EXPECT_EQ(shown, QStringLiteral("資料維護－工具程式|Record not found."));
  EXPECT_TRUE(loopWentOn);
}

}  // namespace
