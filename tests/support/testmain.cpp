// The main of every test program: the application object of its target and a private
// settings store, so that tests never touch the user's configuration.
#include "testmain.h"

#include <gtest/gtest.h>

#include "testsupport.h"

#if defined(KVT_TEST_APPLICATION_PROGRAM)
#include "kvtapp.h"
#endif

#if !defined(KVT_TEST_APPLICATION_OWN)
std::unique_ptr<QCoreApplication> kvttest::makeApplication(int& argc, char** argv) {
#if defined(KVT_TEST_APPLICATION_PROGRAM)
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  return std::make_unique<kvtApp>(argc, argv, true);
#else
  return std::make_unique<QCoreApplication>(argc, argv);
#endif
}
#endif

int main(int argc, char** argv) {
  const kvttest::PrivateHome home;
  const std::unique_ptr<QCoreApplication> app = kvttest::makeApplication(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
