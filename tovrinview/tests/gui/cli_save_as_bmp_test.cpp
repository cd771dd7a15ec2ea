// `tovrin convert ENTRY OUT.bmp` writes the very file that the main
// window's "Save as BMP..." writes for the same entry.
#include "BmpBuilder.h"
#include "BundleBuilder.h"
#include "GeneralErrorHandler.h"
#include "GuiFixture.h"
#include "MainWindowParts.h"
#include "SmallPictures.h"
#include "Process.h"
#include "ScriptedDialogs.h"

#include <QPushButton>
#include <QtTest>

using tvtest::BundleBuilder;
using tvtest::Bytes;

Q_DECLARE_METATYPE(Bytes)

class CliSaveAsBmpTest : public QObject, protected tvtest::GuiFixture<TMainForm> {
    Q_OBJECT

private slots:
    void initTestCase() { tv::setApplicationTitle(); }
    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    void convertWritesWhatSaveAsBmpWrites_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<Bytes>("bytes");
        bmptest::Bmp bmp;
        bmp.indices = bmptest::picture(8);
        QTest::newRow("bitmap") << QStringLiteral("art\\LOGO.BMP") << bmptest::build(bmp);
        QTest::newRow("broken bitmap") << QStringLiteral("broken.bmp") << tvtest::bytesOf("BM and no more");
        QTest::newRow("tga") << QStringLiteral("textures\\sky.tga") << tvtest::smallTga(3, 2, 24);
        QTest::newRow("packed tga") << QStringLiteral("textures\\packed.tga")
                                    << tvtest::gzipped(tvtest::smallTga(2, 2, 32));
        QTest::newRow("tile") << QStringLiteral("screens\\room.til") << tvtest::gzipped(tvtest::tileData(5));
        QTest::newRow("bmp.til") << QStringLiteral("x.bmp.til") << tvtest::gzipped(tvtest::tileData(1));
        QTest::newRow("font") << QStringLiteral("fonts\\small.laf") << tvtest::smallLaf();
    }

    void convertWritesWhatSaveAsBmpWrites()
    {
        QFETCH(QString, entry);
        QFETCH(Bytes, bytes);
        BundleBuilder b;
        b.add(entry.toStdString(), bytes).add("other.txt", "x");
        const QString bundle = write("p.lab", b.bytes());
        openThroughDialog(*form, bundle);
        QCOMPARE(form->selectedRow(), 0);

        dialogs->reset();
        dialogs->answer(path("window.bmp"));
        QVERIFY(tvtest::saveBmpButton(*form)->isEnabled());
        tvtest::saveBmpButton(*form)->click();
        QCOMPARE(dialogs->callsOf(DialogCall::Save).size(), std::size_t(1));
        const auto errors = dialogs->callsOf(DialogCall::Error);
        QVERIFY2(errors.empty(), errors.empty() ? "" : qPrintable(errors.front().text));

        const tvtest::ProcessResult r = tvtest::runProcess(
            TOVRIN_EXE, {"convert", bundle.toStdString(), entry.toStdString(), path("cli.bmp").toStdString()});
        QVERIFY2(r.exitCode == 0, r.err.c_str());
        const Bytes window = tvtest::readFile(path("window.bmp").toStdString());
        QVERIFY(!window.empty());
        QVERIFY(window == tvtest::readFile(path("cli.bmp").toStdString()));
    }
};

QTEST_MAIN(CliSaveAsBmpTest)
#include "cli_save_as_bmp_test.moc"
