#pragma once

// The main() of a GUI suite on a display of its own (a private Xvfb of
// `screen`'s size): suites running beside it cannot take the keyboard or
// the pointer from its window. Use it instead of QTEST_MAIN:
//
//   RODODAV_OWN_DISPLAY_TEST_MAIN(TestLoginScreen, QSize(1280, 1024))

#include "support/xvfb_server.h"

#include <QApplication>
#include <QSize>
#include <QTest>

#define RODODAV_OWN_DISPLAY_TEST_MAIN(TestObject, screen)                                                                                  \
    int main(int argc, char* argv[])                                                                                                       \
    {                                                                                                                                      \
        rododav::test::XvfbServer xvfb(screen);                                                                                            \
        if (!xvfb.isRunning()) {                                                                                                           \
            qCritical("%s", qPrintable(xvfb.error()));                                                                                     \
            return 1;                                                                                                                      \
        }                                                                                                                                  \
        qputenv("QT_QPA_PLATFORM", "xcb");                                                                                                 \
        QApplication app(argc, argv);                                                                                                      \
        TestObject suite;                                                                                                                  \
        return QTest::qExec(&suite, argc, argv);                                                                                           \
    }
