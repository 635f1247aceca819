// Makes one QCoreApplication for test programs of a program without windows
// (the transfer program), whose tests need a running event loop but no GUI.
#include <QCoreApplication>

#include "support/qt_app.h"

static ::testing::Environment* const kCoreAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new korvell::testing::AppEnvironment<QCoreApplication>);
