// The application object, font stand-ins and regional formats that every test
// with widgets needs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <memory>

#include "test_formats.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "storemaint_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    // The forms keep the font names of the store's machines; these stand in,
    // as they do in the program.
    const QString sans = QStringLiteral("Liberation Sans");
    const QString ming = QStringLiteral("AR PL UMing TW");
    for (const auto& [from, to] : {std::pair{QStringLiteral("Arial"), sans},
                                   std::pair{QStringLiteral("MS Sans Serif"), sans},
                                   std::pair{QStringLiteral("新細明體"), ming},
                                   std::pair{QStringLiteral("細明體"), ming}}) {
      QFont::removeSubstitutions(from);
      QFont::insertSubstitution(from, to);
    }
    testutil::useTestFormats();
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
