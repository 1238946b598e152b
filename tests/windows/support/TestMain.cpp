#include <gtest/gtest.h>

#include "engine/core/Assert.h"

// Windows test programs end through TerminateNow: under Wine a normal exit with a live Direct3D
// device is sometimes killed, which would lose the exit code.
int main(int argc, char** argv) {
  orvo::InstallCrtErrorHandlers();
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  orvo::TerminateNow(result);
}
