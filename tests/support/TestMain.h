#pragma once

#include "tests/support/Sandbox.h"

#include <QTest>

#ifdef QT_WIDGETS_LIB
#include <QApplication>
using TestApplication = QApplication;
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

/// The main function of a test program: runs the test class inside a Sandbox.
template<typename Test>
int runTest(int argc, char **argv, Sandbox::Isolation isolation = Sandbox::FoldersOnly)
{
    const Sandbox sandbox(isolation);
    const TestApplication application(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
