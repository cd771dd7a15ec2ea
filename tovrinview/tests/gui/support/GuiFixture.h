// What the window tests start each test from: a private folder holding a
// "tmp" folder for the windows' temporary files, dialogs answered from a
// script, and the window (a TMainForm, a subclass of it, or Forms) built on
// them. A test class derives from QObject and from this, calls setUpWindow()
// from init() and tearDownWindow() from cleanup().
#pragma once

#include "BundleBuilder.h"
#include "MainWindowParts.h"
#include "ScriptedDialogs.h"

#include <QAction>
#include <QString>
#include <QtTest>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tvtest {

template <class Window>
class GuiFixture {
protected:
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<Window> form;

    void setUpWindow()
    {
        dir = std::make_unique<TempDir>();
        std::filesystem::create_directory(dir->file("tmp"));
        dialogs = std::make_unique<ScriptedDialogs>();
        form = std::make_unique<Window>(*dialogs, dir->file("tmp").string());
    }

    // The window goes first: it may still use the dialogs and its folder.
    void tearDownWindow()
    {
        form.reset();
        dialogs.reset();
        dir.reset();
    }

    QString path(const std::string &name) const { return QString::fromStdString(dir->file(name).string()); }
    QString write(const std::string &name, const std::vector<std::uint8_t> &bytes)
    {
        return QString::fromStdString(dir->write(name, bytes));
    }

    // File > Open in `main`, the scripted dialog answering with `bundle`.
    void openThroughDialog(TMainForm &main, const QString &bundle)
    {
        dialogs->answer(bundle);
        tvtest::openAction(main)->trigger();
    }

    // `b` written as "test.lab" and opened in `main` through File > Open.
    void openBundle(TMainForm &main, BundleBuilder &b)
    {
        openThroughDialog(main, write("test.lab", b.bytes()));
        QVERIFY(main.document().isComplete());
    }
};

} // namespace tvtest
