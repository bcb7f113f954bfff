// The program's own application object, for tests of the windows and of what reaches it.
#include "kvtapp.h"
#include "testmain.h"

std::unique_ptr<QCoreApplication> kvttest::makeApplication(int& argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  return std::make_unique<kvtApp>(argc, argv, true);
}
