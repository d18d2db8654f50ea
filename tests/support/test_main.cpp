// The tests' main: whether run by ctest or by hand, the settings, desktop
// entries and state the tests make stay in the build folder, never in the
// user's own folders. Tests that need other folders set their own.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("KELVIDOR_DATA_DIR", KV_DATA_DIR, 1);
  setenv("WINDIR", KV_TEST_HOME "/windir", 1);
  setenv("WINREG_DIR", KV_TEST_HOME "/winreg", 1);
  setenv("XDG_CONFIG_HOME", KV_TEST_HOME "/config", 1);
  setenv("XDG_DATA_HOME", KV_TEST_HOME "/data", 1);
  setenv("XDG_STATE_HOME", KV_TEST_HOME "/state", 1);
  setenv("XDG_CACHE_HOME", KV_TEST_HOME "/cache", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
