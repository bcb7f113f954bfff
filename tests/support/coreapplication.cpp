// The application object of tests without windows.
#include "testmain.h"

std::unique_ptr<QCoreApplication> kvttest::makeApplication(int& argc, char** argv) {
  return std::make_unique<QCoreApplication>(argc, argv);
}
