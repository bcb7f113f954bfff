// The main of every test program: the application object of its target and a private
// settings store, so that tests never touch the user's configuration.
#include "testmain.h"

#include <gtest/gtest.h>

#include "testsupport.h"

int main(int argc, char** argv) {
  const kvttest::PrivateHome home;
  const std::unique_ptr<QCoreApplication> app = kvttest::makeApplication(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
