// Bundles handed to the viewer from outside: the path on the command line and
// a file dropped on the main window open exactly as File > Open bundle...
// does, and drops that carry no local file, or come while a command holds
// the window, are refused.
#include "BundleBuilder.h"
#include "CommandLine.h"
#include "EntryList.h"
#include "GeneralErrorHandler.h"
#include "GuiFixture.h"
#include "MainWindowParts.h"
#include "ScriptedDialogs.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>

using tvtest::BundleBuilder;

namespace {

// What a user can see of an open: the list, the status bar, the boxes shown
// (the open dialog left out: only the menu shows it) and the window's state.
struct Outcome {
    QStringList items;
    int selectedRow = -1;
    bool labOpen = false;
    QString labName, status0, status1;
    QStringList boxes; // "error: text" / "information: text"

    bool operator==(const Outcome &) const = default;
};

QString describe(const Outcome &o)
{
    return QStringLiteral("items [%1] row %2 open %3 name '%4' status '%5' '%6' boxes [%7]")
        .arg(o.items.join(QLatin1Char(',')))
        .arg(o.selectedRow)
        .arg(o.labOpen)
        .arg(o.labName, o.status0, o.status1, o.boxes.join(QStringLiteral(" | ")));
}

enum class Door { Menu, Argument, Drop };

std::unique_ptr<QMimeData> urlsData(const QList<QUrl> &urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<std::uint8_t>)
Q_DECLARE_METATYPE(tv::ViewerArguments::Kind)
Q_DECLARE_METATYPE(std::function<std::unique_ptr<QWidget>(TMainForm &)>)

class OpenFromOutsideTest : public QObject, protected tvtest::GuiFixture<TMainForm> {
    Q_OBJECT

    std::vector<std::uint8_t> twoEntryBundle()
    {
        return BundleBuilder().add("first.tab", "one").add("b.bmp", "two").bytes();
    }

    Outcome outcome() const
    {
        Outcome o;
        for (int i = 0; i < tvtest::entryList(*form)->count(); ++i)
            o.items << tvtest::entryList(*form)->itemText(i);
        o.selectedRow = form->selectedRow();
        o.labOpen = form->document().isComplete();
        o.labName = form->document().path();
        o.status0 = form->statusText(0);
        o.status1 = form->statusText(1);
        for (const DialogCall &c : dialogs->calls) {
            if (c.kind == DialogCall::Error)
                o.boxes << QStringLiteral("error: ") + c.text;
            else if (c.kind == DialogCall::Information)
                o.boxes << QStringLiteral("information: ") + c.text;
        }
        return o;
    }

    // Drag enter and drop as the window system delivers them: to the list's
    // viewport under the pointer, from where Qt passes them up to the window.
    // Returns whether the drop was taken.
    bool dropOnList(const QMimeData &data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
                    Qt::DropAction *chosen = nullptr)
    {
        QWidget *target = tvtest::entryList(*form)->viewport();
        const QPointF at(5, 5);
        QDragEnterEvent enter(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        if (chosen)
            *chosen = drop.dropAction();
        return drop.isAccepted();
    }

    // A drop the window should refuse: the drag is not welcomed, and a drop
    // arriving anyway (handed to the window itself) opens nothing.
    void checkRefused(const QMimeData &data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        QDragEnterEvent enter(QPoint(5, 5), actions, &data, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject *>(form.get())->event(&enter);
        QVERIFY(!enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), actions, &data, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject *>(form.get())->event(&drop);
        QVERIFY(!drop.isAccepted());
        QTest::qWait(20);
        QVERIFY(form->document().path().isEmpty());
        QCOMPARE(tvtest::entryList(*form)->count(), 0);
        QVERIFY(dialogs->calls.empty());
    }

    void openThrough(Door door, const QString &path)
    {
        switch (door) {
        case Door::Menu:
            openThroughDialog(*form, path);
            break;
        case Door::Argument:
            tv::startViewer(*form, tv::parseViewerArguments({QStringLiteral("tovrinview"), path}));
            QVERIFY(form->isVisible());
            break;
        case Door::Drop: {
            const auto data = urlsData({QUrl::fromLocalFile(path)});
            Qt::DropAction chosen = Qt::IgnoreAction;
            QVERIFY(dropOnList(*data, Qt::CopyAction | Qt::MoveAction, &chosen));
            QCOMPARE(chosen, Qt::CopyAction);
            break;
        }
        }
        // The argument and the drop open once the event loop runs; the name
        // is set first thing, and the rest of the open follows in one go.
        QTRY_COMPARE(form->document().path(), path);
    }

private slots:
    void initTestCase() { tv::setApplicationTitle(); }
    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<tv::ViewerArguments::Kind>("kind");
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("message");
        const auto run = tv::ViewerArguments::Run, help = tv::ViewerArguments::Help, usage = tv::ViewerArguments::Usage;
        const auto version = tv::ViewerArguments::Version;
        QTest::newRow("nothing") << QStringList{} << run << ""
                                 << "";
        QTest::newRow("a bundle") << QStringList{"/data/x.lab"} << run << "/data/x.lab"
                                  << "";
        QTest::newRow("relative, kept as given") << QStringList{"x.m4b"} << run << "x.m4b"
                                                 << "";
        QTest::newRow("lone dash is a name") << QStringList{"-"} << run << "-"
                                             << "";
        QTest::newRow("dashed name after --") << QStringList{"--", "-odd.lab"} << run << "-odd.lab"
                                              << "";
        QTest::newRow("help after -- is a name") << QStringList{"--", "--help"} << run << "--help"
                                                 << "";
        QTest::newRow("--help") << QStringList{"--help"} << help << ""
                                << "";
        QTest::newRow("-h with a bundle") << QStringList{"x.lab", "-h"} << help << ""
                                          << "";
        QTest::newRow("--version") << QStringList{"x.lab", "--version"} << version << ""
                                   << "";
        QTest::newRow("help wins over version") << QStringList{"--version", "-h"} << help << ""
                                                << "";
        QTest::newRow("version wins over a mistake") << QStringList{"--bogus", "--version"} << version << ""
                                                     << "";
        QTest::newRow("version after -- is a name") << QStringList{"--", "--version"} << run << "--version"
                                                    << "";
        QTest::newRow("help wins over a mistake") << QStringList{"--bogus", "--help"} << help << ""
                                                  << "";
        QTest::newRow("unknown long option") << QStringList{"--bogus"} << usage << ""
                                             << "tovrinview: unknown option '--bogus' (usage: tovrinview [BUNDLE])";
        QTest::newRow("unknown short option") << QStringList{"x.lab", "-v"} << usage << ""
                                              << "tovrinview: unknown option '-v' (usage: tovrinview [BUNDLE])";
        QTest::newRow("two bundles") << QStringList{"a.lab", "b.lab"} << usage << ""
                                     << "tovrinview: only one bundle can be opened (usage: tovrinview [BUNDLE])";
        QTest::newRow("two bundles after --")
            << QStringList{"--", "a.lab", "b.lab"} << usage << ""
            << "tovrinview: only one bundle can be opened (usage: tovrinview [BUNDLE])";
        QTest::newRow("empty path") << QStringList{""} << usage << ""
                                    << "tovrinview: the bundle's path is empty (usage: tovrinview [BUNDLE])";
    }

    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(tv::ViewerArguments::Kind, kind);
        QFETCH(QString, bundle);
        QFETCH(QString, message);

        const tv::ViewerArguments parsed = tv::parseViewerArguments(QStringList{"tovrinview"} + arguments);
        QCOMPARE(parsed.kind, kind);
        QCOMPARE(parsed.bundle, bundle);
        QCOMPARE(parsed.message, message);

        // The raw checks made before Qt starts agree on help and version.
        std::vector<QByteArray> raw{"tovrinview"};
        for (const QString &a : arguments)
            raw.push_back(a.toLocal8Bit());
        std::vector<const char *> argv;
        for (const QByteArray &a : raw)
            argv.push_back(a.constData());
        argv.push_back(nullptr);
        QCOMPARE(tv::helpRequested(int(raw.size()), argv.data()), kind == tv::ViewerArguments::Help);
        QCOMPARE(tv::versionRequested(int(raw.size()), argv.data()), kind == tv::ViewerArguments::Version);
    }

    // Every way in gives what the menu gives, for good and bad files alike.
    void everyDoorOpensAlike_data()
    {
        QTest::addColumn<std::vector<std::uint8_t>>("bytes"); // empty: no file at all
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("boxes");
        QTest::newRow("bundle") << twoEntryBundle() << QStringList{"first.tab", "b.bmp"} << 0;
        QTest::newRow("empty bundle") << BundleBuilder().bytes() << QStringList{} << 0;
        QTest::newRow("not a bundle") << tvtest::bytesOf("BIKi and the rest of a film") << QStringList{} << 1;
        QTest::newRow("shorter than a header") << tvtest::bytesOf("LABN") << QStringList{} << 1;
        QTest::newRow("missing file") << std::vector<std::uint8_t>{} << QStringList{} << 1;
        auto damaged = BundleBuilder().add("kept.tab", "x").add("lost.tab", "y");
        damaged.last().nameOffset = 1 << 20; // the second name lies past the end
        QTest::newRow("damaged part-way") << damaged.bytes() << QStringList{"kept.tab"} << 1;
    }

    void everyDoorOpensAlike()
    {
        QFETCH(std::vector<std::uint8_t>, bytes);
        QFETCH(QStringList, items);
        QFETCH(int, boxes);

        // One path for every round, so that messages naming it agree.
        const tvtest::TempDir files;
        const QString bundle = QString::fromStdString(files.file("bundle.lab").string());
        if (!bytes.empty())
            files.write("bundle.lab", bytes);

        Outcome byMenu;
        for (Door door : {Door::Menu, Door::Argument, Door::Drop}) {
            tearDownWindow();
            setUpWindow();
            openThrough(door, bundle);
            const Outcome got = outcome();
            if (door == Door::Menu) {
                byMenu = got;
                QCOMPARE(got.items, items);
                QCOMPARE(got.boxes.size(), boxes);
                for (const QString &box : got.boxes)
                    QVERIFY2(box.startsWith(QStringLiteral("error: ")), qPrintable(box));
                continue;
            }
            QVERIFY2(got == byMenu, qPrintable(describe(got) + QStringLiteral("\n  menu: ") + describe(byMenu)));
            // No open dialog on these ways in; it remembers the bundle for
            // the next time the menu is used.
            QVERIFY(dialogs->callsOf(DialogCall::Open).empty());
            QCOMPARE(form->openDialog().FileName, bundle);
        }
    }

    void relativeArgumentMeansTheCurrentFolder()
    {
        write("here.lab", twoEntryBundle());
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QString::fromStdString(dir->path().string())));
        tv::startViewer(*form, tv::parseViewerArguments({QStringLiteral("tovrinview"), QStringLiteral("here.lab")}));
        QDir::setCurrent(before);
        QTRY_COMPARE(tvtest::entryList(*form)->count(), 2);
        QCOMPARE(QFileInfo(form->document().path()).canonicalFilePath(),
                 QFileInfo(path("here.lab")).canonicalFilePath());
        QVERIFY(QFileInfo(form->document().path()).isAbsolute());
    }

    void noArgumentOpensNothing()
    {
        tv::startViewer(*form, tv::parseViewerArguments({QStringLiteral("tovrinview")}));
        QVERIFY(form->isVisible());
        QTest::qWait(20);
        QVERIFY(dialogs->calls.empty());
        QVERIFY(form->document().path().isEmpty());
    }

    // Which of the dragged things is opened, and how the drop is answered.
    void dropTakesTheFirstLocalFile_data()
    {
        QTest::addColumn<QStringList>("urls"); // "@name": a file in the test folder, "@name/": a folder
        QTest::addColumn<int>("actions");
        QTest::addColumn<QString>("opened"); // empty: refused
        QTest::addColumn<int>("dropAction");
        const int copyMove = Qt::CopyAction | Qt::MoveAction;
        QTest::newRow("one file") << QStringList{"@a.lab"} << copyMove << "a.lab" << int(Qt::CopyAction);
        QTest::newRow("two files: the first")
            << QStringList{"@a.lab", "@b.lab"} << copyMove << "a.lab" << int(Qt::CopyAction);
        QTest::newRow("remote, then a file")
            << QStringList{"https://example.org/x.lab", "@b.lab"} << copyMove << "b.lab" << int(Qt::CopyAction);
        QTest::newRow("folder, then a file")
            << QStringList{"@sub/", "@b.lab"} << copyMove << "b.lab" << int(Qt::CopyAction);
        QTest::newRow("link only") << QStringList{"@a.lab"} << int(Qt::LinkAction) << "a.lab" << int(Qt::LinkAction);
        QTest::newRow("move only: refused") << QStringList{"@a.lab"} << int(Qt::MoveAction) << "" << 0;
        QTest::newRow("remote only: refused") << QStringList{"https://example.org/x.lab"} << copyMove << "" << 0;
        QTest::newRow("folder only: refused") << QStringList{"@sub/"} << copyMove << "" << 0;
        QTest::newRow("no urls: refused") << QStringList{} << copyMove << "" << 0;
    }

    void dropTakesTheFirstLocalFile()
    {
        QFETCH(QStringList, urls);
        QFETCH(int, actions);
        QFETCH(QString, opened);
        QFETCH(int, dropAction);

        write("a.lab", twoEntryBundle());
        write("b.lab", BundleBuilder().add("only.tab", "b").bytes());
        QVERIFY(QDir().mkpath(path("sub")));
        QList<QUrl> list;
        for (const QString &u : urls)
            list << (u.startsWith(QLatin1Char('@')) ? QUrl::fromLocalFile(path(u.mid(1).toStdString())) : QUrl(u));
        const auto data = urlsData(list);
        if (urls.isEmpty())
            data->setText(QStringLiteral("just some text"));

        if (opened.isEmpty()) {
            checkRefused(*data, Qt::DropActions(actions));
            return;
        }
        Qt::DropAction chosen = Qt::IgnoreAction;
        QVERIFY(dropOnList(*data, Qt::DropActions(actions), &chosen));
        QCOMPARE(int(chosen), dropAction);
        QTRY_COMPARE(form->document().path(), path(opened.toStdString()));
        QVERIFY(form->document().isComplete());
        QVERIFY(dialogs->calls.empty());
    }

    // While a command holds the window, the bundle it works on stays.
    void dropWaitsForTheRunningCommand_data()
    {
        QTest::addColumn<std::function<std::unique_ptr<QWidget>(TMainForm &)>>("hold");
        QTest::newRow("window disabled (extracting)")
            << std::function<std::unique_ptr<QWidget>(TMainForm &)>([](TMainForm &f) {
                   f.setEnabled(false);
                   return std::unique_ptr<QWidget>();
               });
        QTest::newRow("a modal window up") << std::function<std::unique_ptr<QWidget>(TMainForm &)>([](TMainForm &f) {
            auto modal = std::make_unique<QWidget>(&f, Qt::Dialog);
            modal->setWindowModality(Qt::ApplicationModal);
            modal->show();
            return modal;
        });
    }

    void dropWaitsForTheRunningCommand()
    {
        using Hold = std::function<std::unique_ptr<QWidget>(TMainForm &)>;
        QFETCH(Hold, hold);
        form->show();
        const auto data = urlsData({QUrl::fromLocalFile(write("a.lab", twoEntryBundle()))});
        const std::unique_ptr<QWidget> holder = hold(*form);
        checkRefused(*data);
    }
};

QTEST_MAIN(OpenFromOutsideTest)
#include "open_from_outside_test.moc"
