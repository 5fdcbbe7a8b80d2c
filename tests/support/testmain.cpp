// Shared test entry: the offscreen platform, one QApplication, then GoogleTest.
#include <QApplication>

#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every test process traces to a file of its own, read through TraceCapture.
    QTemporaryFile trace(QDir::tempPath() + QStringLiteral("/solvenna-test-trace-XXXXXX.jsonl"));
    if (trace.open()) {
        qputenv("SOLVENNA_TRACE", trace.fileName().toLocal8Bit());
    }
    // A private runtime folder (instance lock, live desktop state) until a TestHome replaces it.
    QTemporaryDir runtime;
    if (runtime.isValid()) {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
