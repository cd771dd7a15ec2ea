#include "ExtractAll.h"

#include "CodePage.h"
#include "OpenBundle.h"
#include "ScopeExit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <climits>

namespace {

// Lets the window system map and expose a window without handing any user
// input to the program.
void flushWindowSystem() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

} // namespace

TExtractForm::TExtractForm(QWidget *mainForm, QWidget *parent) : QDialog(parent), MainForm(mainForm)
{
    setObjectName(QStringLiteral("ExtractForm"));
    setWindowTitle(QStringLiteral("Extracting all files"));
    // A fixed dialog: no resizing, no minimise, maximise or close button (an
    // extraction cannot be cancelled).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(337, 65);

    CurFilename = new QLabel(this);
    CurFilename->setObjectName(QStringLiteral("CurFilename"));
    CurFilename->setTextFormat(Qt::PlainText);
    // The designer's 13 pixels suit an 8-point font; give larger fonts room.
    CurFilename->setGeometry(8, 8, 321, std::min(std::max(13, CurFilename->fontMetrics().height()), 24));

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(8, 32, 321, 25);
    ProgressBar1->setRange(0, 100); // the real maximum is set by each run
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false); // a plain smooth bar, no percentage
}

void TExtractForm::setOwnerEnabled(bool enabled)
{
    if (owner())
        owner()->setEnabled(enabled);
}

void TExtractForm::showCentred()
{
    QScreen *screen = owner() ? owner()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(), frameSize().expandedTo(size()));
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    // Wait briefly for the window to be mapped, so that the repaints of the
    // run reach the screen; the loop gives the window system no user input.
    const QDeadlineTimer deadline(500);
    flushWindowSystem();
    while (windowHandle() && !windowHandle()->isExposed() && !deadline.hasExpired())
        flushWindowSystem();
}

tv::ExtractSummary TExtractForm::ExtractFiles(const tv::OpenBundle &bundle, const std::string &target)
{
    // The window never shows the state of a run before.
    const auto &entries = bundle.entries();
    CurFilename->clear();
    ProgressBar1->setRange(0, int(std::min<std::size_t>(entries.size(), std::size_t(INT_MAX))));
    ProgressBar1->setValue(0);

    m_extracting = true;
    // Whatever ends the run, the main window comes back and this one goes.
    const tv::ScopeExit endRun([this] {
        m_extracting = false;
        setOwnerEnabled(true);
        hide();
    });
    setOwnerEnabled(false);
    showCentred();

    tv::ExtractProgress progress;
    progress.writing = [this](std::size_t, const tv::BundleEntry &entry) {
        // Named as the main window's list names it.
        CurFilename->setText(QStringLiteral("Extracting ") + QString::fromStdString(tv::displayName(entry.name)));
        CurFilename->repaint();
    };
    progress.done = [this](std::size_t index, tv::ExtractOutcome) {
        ProgressBar1->setValue(int(std::min<std::size_t>(index + 1, std::size_t(INT_MAX))));
        ProgressBar1->repaint();
    };
    return tv::ExtractAllEntries(bundle.file(), entries, target, progress);
}

void TExtractForm::closeEvent(QCloseEvent *event)
{
    if (m_extracting)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TExtractForm::reject()
{
    if (!m_extracting)
        QDialog::reject();
}
