/*
 * Runs the non-GUI tests inside a private environment that is removed afterwards.
 */
#include <gtest/gtest.h>

#include "tests/support/TestEnv.h"

int main(int argc, char** argv) {
  testenv::Init();
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  testenv::Cleanup();
  return rc;
}
