// The entry point of the GUI test programs: one application object for the whole headless
// run, then GoogleTest. Programs whose code shows widgets build it with ETB_TEST_WIDGETS and
// get a QApplication; the report engine's tests get a QGuiApplication, as the companion has.
#ifdef ETB_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
