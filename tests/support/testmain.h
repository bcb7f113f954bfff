// The application object of a test program. The one test main (testmain.cpp) makes it
// through makeApplication, chosen per test target by kvt_gtest's APPLICATION argument.
#ifndef TESTMAIN_H
#define TESTMAIN_H

#include <QCoreApplication>
#include <memory>

namespace kvttest {

// "core" (the default, coreapplication.cpp): a QCoreApplication; "program"
// (programapplication.cpp): the program's own application object with widgets, so that log
// lines and ephemerides of the windows reach it; "own": the test target defines this function
// itself, exactly once.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv);

}  // namespace kvttest

#endif
