/*
 * Runs the widget tests on the offscreen Qt platform unless one is set, inside a private
 * environment made before and removed after.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "tests/support/TestEnv.h"

int main(int argc, char** argv) {
  testenv::Init();
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  int rc;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  testenv::Cleanup();
  return rc;
}
