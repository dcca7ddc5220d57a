/*
 * Hooks a listener into gtest that makes a temporary folder before each test and removes it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <memory>

#include "state/environment.h"
#include "support/test_support.h"

namespace zqp::test {
namespace {

class StateFolderListener final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    folder_ = std::make_unique<TempDir>();
    SetEnvironment("ZQP_SIM_STATE_DIR", folder_->File("state"));
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    // The variable goes before the folder, so it never names a deleted one.
    SetEnvironment("ZQP_SIM_STATE_DIR", std::string());
    folder_.reset();
  }

 private:
  std::unique_ptr<TempDir> folder_;
};

}  // namespace

// gtest owns an appended listener and deletes it.
StateFolderPerTest::StateFolderPerTest() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new StateFolderListener);
}

}  // namespace zqp::test
