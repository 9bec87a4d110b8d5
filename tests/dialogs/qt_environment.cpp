// The application object, fonts and regional formats every dialog test needs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include <memory>

#include "platform/datetime.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "dialogs_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    // The forms keep the font names of the store's machines; these stand in.
    QFont::insertSubstitution(QStringLiteral("細明體"), QStringLiteral("AR PL UMing TW"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    platform::RegionalFormats f;
    f.shortDate = "yyyy/M/d";
    f.dateSeparator = "/";
    platform::setRegionalFormats(f);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
