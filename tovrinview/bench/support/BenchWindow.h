// The main window as the window benchmarks drive it: dialogs answered from a
// script, a private folder for its temporary files, and a QApplication on
// the offscreen platform unless one is named.
#pragma once

#include "BenchMain.h"
#include "BundleBuilder.h"
#include "GeneralErrorHandler.h"
#include "MainWindowParts.h"
#include "ScriptedDialogs.h"

#include <QApplication>
#include <QString>

namespace tvbench {

struct BenchWindow {
    ScriptedDialogs dialogs;
    tvtest::TempDir tmp;
    TMainForm form{dialogs, tmp.path().string()};

    BenchWindow() { form.show(); }

    // File > Open of `path`, then the list laid out and its first rows painted.
    void open(const QString &path)
    {
        dialogs.answer(path);
        tvtest::openAction(form)->trigger();
        QApplication::processEvents();
    }
};

// Every benchmark the command line lets through, with a QApplication alive.
inline void runWindowBenchmarks(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tv::setApplicationTitle();
    runBenchmarks(argc, argv);
}

} // namespace tvbench
