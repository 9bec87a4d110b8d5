#pragma once
// A fresh SQLite database file per test, reached through the real SQLite ODBC
// driver, and a link that writes down the notices it receives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/ADODB.h"
#include "data/client/connection.h"
#include "platform/datetime.h"

namespace testutil {

class SqliteDb {
 public:
  SqliteDb() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "storemaint-data-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    path_ = dir_ + "/store.db";
  }
  ~SqliteDb() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }
  std::string connectionString() const {
    return "Provider=SQLOLEDB.1;Password=;Persist Security Info=True;User ID=SA;Initial Catalog=ZELPO;"
           "Data Source=sqlite:" + path_;
  }
  // Runs statements on a connection of its own.
  void exec(const std::vector<std::string>& statements) const {
    dbclient::Connection c;
    c.open(connectionString(), false);
    for (const auto& s : statements) c.execute(s);
    c.close();
  }

 private:
  std::string dir_;
  std::string path_;
};

inline void useTestFormats() {
  platform::RegionalFormats f;
  f.shortDate = "yyyy/M/d";
  f.longTime = "H:mm:ss";
  f.dateSeparator = "/";
  f.timeSeparator = ":";
  f.decimalSeparator = ".";
  platform::setRegionalFormats(f);
}

// Writes every notice it gets into a shared log, under its own name.
class RecordingLink : public data::TDataLink {
 public:
  RecordingLink(std::string name, std::vector<std::string>& log, bool visual = true)
      : data::TDataLink(visual), name_(std::move(name)), log_(log) {}

 protected:
  void ActiveChanged() override { log_.push_back(name_ + (Active() ? ":active" : ":inactive")); }
  void DataSetChanged() override { log_.push_back(name_ + ":change"); }
  void DataSetScrolled(int distance) override { log_.push_back(name_ + ":scroll " + std::to_string(distance)); }
  void LayoutChanged() override { log_.push_back(name_ + ":layout"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// Counts the statements the client sends that begin with a given text.
class StatementCounter {
 public:
  StatementCounter(data::TADOConnection& c, std::string prefix) : client_(c.Client()), prefix_(std::move(prefix)) {
    id_ = client_.addStatementListener([this](const std::string& sql) {
      if (sql.rfind(prefix_, 0) == 0) ++count_;
      texts_.push_back(sql);
    });
  }
  ~StatementCounter() { client_.removeStatementListener(id_); }
  int count() const { return count_; }
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  dbclient::Connection& client_;
  std::string prefix_;
  int id_ = 0;
  int count_ = 0;
  std::vector<std::string> texts_;
};

template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace testutil
