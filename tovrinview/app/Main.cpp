#include "Main.h"

#include "BMPTools.h"
#include "CodePage.h"
#include "EntryList.h"
#include "EntryTypes.h"
#include "ExtractAll.h"
#include "GeneralErrorHandler.h"
#include "ImageViewer.h"
#include "MediaPlayer.h"
#include "PreviewPane.h"
#include "ScopeExit.h"
#include "TextViewer.h"
#include "ToolsVersion.h"

#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

#include <array>
#include <stdexcept>

namespace {

// Object names stay those the window has always had: scripts and tests
// find its parts by them.
template <class W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QPushButton *actionButton(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = named(new QPushButton(caption, parent), name);
    b->setMinimumSize(89, 25);
    return b;
}

} // namespace

TMainForm::TMainForm(Dialogs &dialogs, const std::string &tempBase, QWidget *parent)
    : QMainWindow(parent), m_dialogs(dialogs), m_tempFiles(tempBase), m_commands(m_document, *this, m_tempFiles)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tovrin Resource Viewer 2.1"));
    move(207, 172);
    resize(630, 457);

    m_openDialog.Filter = QStringLiteral("LucasArts Bundles (*.lab;*.m4b)|*.lab;*.m4b");
    m_openDialog.DefaultExt = QStringLiteral("lab");
    m_saveDialog.Filter = QStringLiteral("Bitmap Images (*.bmp)|*.bmp");
    m_saveDialog.DefaultExt = QStringLiteral("bmp");

    buildControls();
    buildMenu();
    setAcceptDrops(true);
}

TMainForm::~TMainForm()
{
    m_entryList->removeEventFilter(this);
    m_entryList->viewport()->removeEventFilter(this);
    m_filter->removeEventFilter(this);
}

void TMainForm::setForms(TImageForm *imageForm, TTextViewerForm *textViewerForm, TExtractForm *extractForm)
{
    m_imageWindow = imageForm;
    m_textWindow = textViewerForm;
    m_extractWindow = extractForm;
}

void TMainForm::buildControls()
{
    // The list on the left and the entry's panel on the right of a splitter
    // that fills the window above the status bar.
    auto *central = new QWidget(this);
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);

    m_splitter = named(new QSplitter(Qt::Horizontal, central), "Splitter1");
    m_splitter->setHandleWidth(3);
    m_splitter->setChildrenCollapsible(false);
    centralLayout->addWidget(m_splitter);

    buildEntryList();
    buildEntryPanel();
    setMediaPlayer(new TMediaPlayer(this));

    // The list keeps its width when the window grows.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({201, 630 - 201 - 3});
    setCentralWidget(central);

    buildStatusBar();
    buildKeyboard();
    connectControls();
}

void TMainForm::buildEntryList()
{
    auto *listPanel = named(new QWidget(m_splitter), "ListPanel");
    auto *listLayout = new QVBoxLayout(listPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    m_filter = named(new QLineEdit(listPanel), "EntryFilter");
    m_filter->setPlaceholderText(QStringLiteral("Filter"));
    m_filter->setAccessibleName(QStringLiteral("Filter"));
    m_filter->setClearButtonEnabled(true);
    m_filter->setToolTip(QStringLiteral("Shows only the entries whose names contain this text; * and ? work as "
                                        "wildcards (Ctrl+F)"));
    m_filter->installEventFilter(this);
    listLayout->addWidget(m_filter);

    m_entryList = named(new EntryList(listPanel), "ListBox1");
    listLayout->addWidget(m_entryList);
    m_entryList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_entryList->setUniformItemSizes(true);
    m_entryList->setLayoutDirection(Qt::LeftToRight);
    m_entryList->installEventFilter(this);
    m_entryList->viewport()->installEventFilter(this);
}

void TMainForm::buildEntryPanel()
{
    auto *panel = named(new QFrame(m_splitter), "Panel1");
    panel->setFrameShape(QFrame::NoFrame);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 8, 8, 8);
    panelLayout->addWidget(buildFileInfoBox(panel));
    panelLayout->addWidget(buildActionsBox(panel));
    m_preview = named(new PreviewPane(panel), "Preview");
    panelLayout->addWidget(m_preview, 1);
}

QWidget *TMainForm::buildFileInfoBox(QWidget *panel)
{
    auto *box = named(new QGroupBox(QStringLiteral("File info"), panel), "GroupBox2");
    auto *info = new QGridLayout(box);
    const std::array<std::pair<const char *, const char *>, 4> captions{
        {{"Label1", "Filename:"}, {"Label2", "Offset:"}, {"Label3", "Size:"}, {"Label4", "Type:"}}};
    const std::array<const char *, 4> valueNames{"lFilename", "lOffset", "lSize", "lType"};
    std::array<QLabel *, 4> values{};
    for (int i = 0; i < 4; ++i) {
        auto *label = named(new QLabel(QString::fromLatin1(captions[i].second), box), captions[i].first);
        values[i] = named(new QLabel(box), valueNames[i]);
        values[i]->setTextFormat(Qt::PlainText);
        values[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setBuddy(values[i]);
        info->addWidget(label, i, 0);
        info->addWidget(values[i], i, 1);
    }
    info->setColumnStretch(1, 1);
    m_nameValue = values[0], m_offsetValue = values[1], m_sizeValue = values[2], m_typeValue = values[3];
    return box;
}

QWidget *TMainForm::buildActionsBox(QWidget *panel)
{
    auto *box = named(new QGroupBox(QStringLiteral("Actions"), panel), "GroupBox1");
    auto *actions = new QGridLayout(box);
    m_actionButton = actionButton(
        "Button4", QString::fromLatin1(tv::kInitialActionCaption.data(), qsizetype(tv::kInitialActionCaption.size())),
        box);
    m_saveBmpButton = actionButton("btnSaveBMP", QStringLiteral("Save as BMP..."), box);
    m_saveFileButton = actionButton("Button2", QStringLiteral("Save file..."), box);
    actions->addWidget(m_actionButton, 0, 0);
    actions->addWidget(m_saveBmpButton, 0, 1);
    actions->addWidget(m_saveFileButton, 1, 0);
    actions->setColumnStretch(2, 1);
    return box;
}

void TMainForm::buildStatusBar()
{
    m_statusBar = named(new QStatusBar(this), "StatusBar1");
    const int widths[2] = {150, 350};
    for (int i = 0; i < 2; ++i) {
        m_statusPanels[i] = new QLabel(m_statusBar);
        m_statusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        m_statusPanels[i]->setFixedWidth(widths[i]);
        m_statusPanels[i]->setTextFormat(Qt::PlainText);
        m_statusBar->addWidget(m_statusPanels[i]);
    }
    setStatusBar(m_statusBar);
}

void TMainForm::buildKeyboard()
{
    // The list first, then the buttons, the filter last.
    setTabOrder(m_entryList, m_actionButton);
    setTabOrder(m_actionButton, m_saveBmpButton);
    setTabOrder(m_saveBmpButton, m_saveFileButton);
    setTabOrder(m_saveFileButton, m_filter);

    auto *find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(find, &QShortcut::activated, this, [this] {
        m_filter->setFocus(Qt::ShortcutFocusReason);
        m_filter->selectAll();
    });
}

void TMainForm::connectControls()
{
    // Every handler runs as a command of its own, through the general error handler.
    connect(m_filter, &QLineEdit::textChanged, this,
            [this](const QString &text) { runCommand([this, &text] { filterEntries(text); }); });

    connect(m_entryList, &EntryList::itemSelectionChanged, this,
            [this] { runCommand([this] { showSelectedEntry(); }); });
    connect(m_actionButton, &QPushButton::clicked, this, [this] { runCommand([this] { runEntryAction(); }); });
    connect(m_saveBmpButton, &QPushButton::clicked, this, [this] { runCommand([this] { saveEntryAsBmp(); }); });
    connect(m_saveFileButton, &QPushButton::clicked, this, [this] { runCommand([this] { saveEntryFile(); }); });
}

void TMainForm::buildMenu()
{
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    QMenu *file = named(menuBar()->addMenu(QStringLiteral("&File")), "File1");
    QMenu *help = named(menuBar()->addMenu(QStringLiteral("&Help")), "Help1");

    m_openAction = named(file->addAction(QStringLiteral("&Open bundle...")), "OpenLAB1");
    m_openAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_extractAllAction = named(file->addAction(QStringLiteral("Extract &all...")), "Extractall1");
    m_replaceAction = named(file->addAction(QStringLiteral("&Replace entry...")), "Replaceentry1");
    named(file->addSeparator(), "N1");
    m_exitAction = named(file->addAction(QStringLiteral("E&xit")), "Exit1");
    m_exitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    m_aboutAction = named(help->addAction(QStringLiteral("&About...")), "About1");

    connect(m_openAction, &QAction::triggered, this, [this] { runCommand([this] { chooseBundle(); }); });
    connect(m_extractAllAction, &QAction::triggered, this, [this] { runCommand([this] { extractAll(); }); });
    connect(m_replaceAction, &QAction::triggered, this, [this] { runCommand([this] { replaceSelectedEntry(); }); });
    connect(m_exitAction, &QAction::triggered, this, [this] { runCommand([this] { closeWindow(); }); });
    connect(m_aboutAction, &QAction::triggered, this, [this] { runCommand([this] { showAbout(); }); });
}

// ---- window events ----------------------------------------------------------

void TMainForm::releaseAll()
{
    // Every step runs even when one before it failed: nothing here may keep
    // the program from ending. Failures are not shown.
    if (m_document.isComplete())
        m_document.close();
    m_tempFiles.remove(tv::TempFiles::kTile);
    m_tempFiles.remove(tv::TempFiles::kTgaImage);
    if (m_tempFiles.exists(tv::TempFiles::kAudio)) {
        m_commands.stopAudio(*m_player);
        m_tempFiles.remove(tv::TempFiles::kAudio);
    }
    m_tempFiles.removeDirectory();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        m_closed = true;
        releaseAll();
    }
    event->accept();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_entryList && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        QChar c;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            c = QChar(13);
        else if (!key->text().isEmpty())
            c = key->text().at(0);
        if (!c.isNull())
            runCommand([this, c] { listKeyPressed(c); });
        return false; // the list still handles the key itself
    }
    if (watched == m_filter && event->type() == QEvent::KeyPress) {
        // Down or Enter goes on to the list; Esc empties the filter.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_entryList->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (key == Qt::Key_Escape && !m_filter->text().isEmpty()) {
            m_filter->clear();
            return true;
        }
        return false;
    }
    if (watched == m_entryList->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        runCommand([this] { runEntryAction(); });
        return false;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- menu commands ------------------------------------------------------------

void TMainForm::closeWindow() { close(); }

void TMainForm::showAbout()
{
    showInformation(QStringLiteral("Tovrin resource viewer " TOOLS_VERSION "\r\n\r\n"
                                   "Looks into the LAB bundles of LucasArts adventure games: lists their "
                                   "entries, shows pictures, fonts and texts, plays audio, converts pictures "
                                   "to BMP files and saves entries out of the bundle.\r\n\r\n"
                                   "Written by the Tovrin team."));
}

// ---- opening a bundle ---------------------------------------------------------

void TMainForm::showEntries()
{
    const std::vector<tv::BundleEntry> &entries = m_document.entries();
    QStringList names;
    names.reserve(qsizetype(entries.size()));
    for (const auto &e : entries)
        names << displayName(e.name);
    const QSignalBlocker block(m_entryList);
    m_entryList->setNames(names);
}

void TMainForm::chooseBundle()
{
    if (!executeOpenDialog(m_dialogs, this, m_openDialog))
        return;
    openBundle(m_openDialog.FileName);
}

void TMainForm::openBundle(const QString &path)
{
    // The next open dialog starts where this bundle lies, however it came.
    m_openDialog.FileName = path;

    // A new bundle is shown whole.
    clearFilter();
    m_preview->clear();
    m_entryList->clear();

    bool opened = false;
    try {
        opened = m_commands.open(path);
    } catch (...) {
        // A table that failed part-way leaves the bundle open: the entries
        // read before the failure stay usable; nothing is selected.
        if (m_document.bundle().isOpen()) {
            showEntries();
            m_entryList->setCurrentRow(-1);
        }
        throw;
    }
    if (!opened)
        return;
    showEntries();
    m_entryList->setFocus();
    selectListRow(0);
    showSelectedEntry();
}

// ---- the entry filter -------------------------------------------------------------

void TMainForm::filterEntries(const QString &text)
{
    const bool wasFiltered = m_document.isFiltered();
    if (text.isEmpty() && !wasFiltered)
        return;
    const BundleDocument::FilterChange change = m_document.setFilter(text);
    if (!text.isEmpty()) {
        if (!wasFiltered)
            m_unfilteredStatus = statusText(0);
        setStatusText(0,
                      QStringLiteral("%1 of %2 files shown").arg(m_document.shownCount()).arg(m_document.entryCount()));
    } else {
        setStatusText(0, m_unfilteredStatus);
    }
    if (!change.shown)
        return;
    {
        const QSignalBlocker block(m_entryList);
        if (m_document.isFiltered())
            m_entryList->showOnly(m_document.shownEntries());
        else
            m_entryList->showAll();
    }
    if (!change.carried)
        return;
    const int entry = m_document.selected();
    const int row = entry < 0 ? -1 : m_entryList->rowOfEntry(entry);
    {
        const QSignalBlocker block(m_entryList);
        m_entryList->setCurrentRow(row);
    }
    if (row < 0)
        return;
    m_entryList->scrollToRow(row);
    if (change.moved)
        showSelectedEntry();
}

void TMainForm::clearFilter()
{
    if (!m_document.isFiltered() && m_filter->text().isEmpty())
        return;
    {
        const QSignalBlocker block(m_filter);
        m_filter->clear();
    }
    if (m_document.isFiltered())
        setStatusText(0, m_unfilteredStatus);
    m_document.clearFilter();
}

// ---- the list -------------------------------------------------------------------

void TMainForm::selectListRow(int row)
{
    const QSignalBlocker block(m_entryList);
    m_entryList->setCurrentRow(row);
}

const tv::BundleEntry *TMainForm::selectedIfListed() const
{
    return m_entryList->count() == 0 ? nullptr : m_document.selectedEntry();
}

ShownEntry TMainForm::selectedForWindow() const
{
    const tv::BundleEntry *entry = m_document.selectedEntry();
    return entry ? ShownEntry{entry->name, m_document.selected()} : ShownEntry();
}

void TMainForm::showSelectedEntry()
{
    // The document follows the list, whoever changed it.
    const int row = m_entryList->currentRow();
    m_document.select(m_entryList->isRowSelected(row) ? m_entryList->entryOfRow(row) : -1);
    if (m_entryList->count() == 0)
        return;
    const tv::BundleEntry *entry = m_document.selectedEntry();
    if (!entry) {
        m_preview->clear();
        return;
    }
    m_preview->showEntry(m_document.bundle(), *entry);
    m_nameValue->setText(m_entryList->entryText(m_document.selected()));
    const tv::EntryInfo info =
        tv::describeEntry(entry->name, entry->record.Offset, entry->record.Size, m_actionButton->text().toStdString());
    m_offsetValue->setText(QString::fromStdString(info.offset));
    m_sizeValue->setText(QString::fromStdString(info.size));
    m_typeValue->setText(QString::fromLatin1(info.typeText.data(), qsizetype(info.typeText.size())));
    m_actionButton->setText(QString::fromStdString(info.actionCaption));
    m_actionButton->setEnabled(info.actionEnabled);
    m_saveBmpButton->setEnabled(info.saveBmpEnabled);
}

void TMainForm::listKeyPressed(QChar key)
{
    if (key == QChar(13))
        runEntryAction();
}

void TMainForm::runEntryAction()
{
    const tv::BundleEntry *entry = selectedIfListed();
    if (!entry)
        return;
    // Only the name decides, never the action button's state or caption.
    switch (tv::entryActionOf(entry->name)) {
    case tv::EntryAction::ViewTileScreen:
        viewTileScreen();
        break;
    case tv::EntryAction::ViewText:
        viewText();
        break;
    case tv::EntryAction::ViewFont:
        viewFont();
        break;
    case tv::EntryAction::ViewTgaImage:
        viewTgaImage();
        break;
    case tv::EntryAction::ViewBitmap:
        viewBitmap();
        break;
    case tv::EntryAction::PlayAudio:
        playAudio();
        break;
    case tv::EntryAction::none:
        break;
    }
}

// ---- entry actions ------------------------------------------------------------

void TMainForm::viewBitmap()
{
    const tv::BundleEntry *entry = selectedIfListed();
    if (!entry || tv::lowerAscii(entry->name).find(".bmp") == std::string::npos || !m_imageWindow)
        return;
    tv::BmpStream stream = m_commands.readBitmap(m_document.selected());
    // An entry of no size has had its message; an empty window would add
    // nothing, so the command ends here.
    if (stream.empty())
        return;
    // Loading refuses anything that is no acceptable bitmap with an error
    // that ends the command before the window shows.
    m_imageWindow->LoadPicture(stream, selectedForWindow());
    stream = tv::BmpStream();
    // Unlike the other pictures, a bitmap is sized by what was loaded.
    const QImage &picture = m_imageWindow->Image1->picture();
    sizeImageWindow(picture.width(), picture.height());
    m_imageWindow->ShowModal();
}

void TMainForm::viewText()
{
    if (m_entryList->count() == 0 || !m_textWindow)
        return;
    const tv::BundleEntry *entry = m_document.selectedEntry();
    if (!entry || !m_commands.checkEntrySize(entry->record))
        return;
    {
        // A table of some megabytes takes the text area a few seconds.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const tv::ScopeExit restoreCursor([] { QGuiApplication::restoreOverrideCursor(); });
        // A failed copy ends the command here: the window keeps the text it
        // had and does not show. The bytes are the text; the window replaces
        // whatever it held, edits included.
        m_textWindow->LoadText(m_document.bundle().readEntry(entry->record), selectedForWindow());
    }
    m_textWindow->ShowModal();
}

// ---- the other pictures: TGA images, tile screens, fonts ----------------------------

void TMainForm::sizeImageWindow(int width, int height)
{
    if (!m_imageWindow)
        return;
    m_imageWindow->setImageSize(width, height);
    m_imageWindow->setOuterSize(width + 8, height + 46);
}

void TMainForm::showDecoded(const char *extension, tv::PictureKind kind)
{
    const tv::BundleEntry *entry = selectedIfListed();
    if (!entry || tv::lowerAscii(entry->name).find(extension) == std::string::npos || !m_imageWindow)
        return;
    std::optional<tv::BmpPicture> picture = m_commands.readPicture(kind, m_document.selected());
    // A refusal has had its message; an empty window would add nothing.
    if (!picture)
        return;
    sizeImageWindow(picture->width, picture->height);
    m_imageWindow->LoadPicture(picture->file, selectedForWindow());
    m_imageWindow->ShowModal();
}

void TMainForm::viewTgaImage() { showDecoded(".tga", tv::PictureKind::Tga); }

void TMainForm::viewTileScreen() { showDecoded(".til", tv::PictureKind::Tile); }

void TMainForm::viewFont() { showDecoded(".laf", tv::PictureKind::Font); }

// ---- saving, replacing, extracting ---------------------------------------------------

void TMainForm::saveEntryFile()
{
    const tv::BundleEntry *entry = selectedIfListed();
    if (!entry)
        return;
    const int index = m_document.selected();
    // Shown as the list shows it: a zero byte in the name becomes its control
    // picture, so the proposal never carries one into the dialog or onto disk.
    m_saveDialog.FileName = displayName(tv::proposedSaveName(entry->name));
    m_saveDialog.Filter = QStringLiteral("All files (*.*)|*.*");
    if (!executeSaveDialog(m_dialogs, this, m_saveDialog))
        return;
    m_commands.saveFile(index, m_saveDialog.FileName);
}

void TMainForm::saveEntryAsBmp()
{
    const tv::BundleEntry *entry = selectedIfListed();
    if (!entry)
        return;
    const int index = m_document.selected();
    // Both stay set even when the dialog is cancelled.
    m_saveDialog.Filter = QStringLiteral("Bitmap images (*.bmp)|*.bmp");
    m_saveDialog.FileName = displayName(tv::suggestedBmpName(entry->name));
    if (!executeSaveDialog(m_dialogs, this, m_saveDialog))
        return;
    if (const std::optional<QSize> size = m_commands.saveAsBmp(index, m_saveDialog.FileName))
        sizeImageWindow(size->width(), size->height());
}

void TMainForm::replaceSelectedEntry()
{
    const int entry = m_document.selected();
    if (!m_document.isComplete() || entry < 0)
        return;
    m_replaceDialog.Filter = QStringLiteral("All files (*.*)|*.*");
    m_replaceDialog.FileName = displayName(tv::proposedSaveName(m_document.entries()[std::size_t(entry)].name));
    if (!executeOpenDialog(m_dialogs, this, m_replaceDialog))
        return;
    const QString path = m_replaceDialog.FileName;
    ReplaceEntryInBundle(entry, tv::fileEntryBytes(QFile::encodeName(path).toStdString()),
                         QStringLiteral("the file \"") + path + QStringLiteral("\""));
}

bool TMainForm::ReplaceEntryInBundle(int entry, tv::EntryBytes newBytes, const QString &fromText)
{
    if (!m_document.isComplete() || entry < 0 || entry >= m_document.entryCount())
        return false;
    const std::string name = m_document.entries()[std::size_t(entry)].name;
    const std::optional<tv::EditResult> result = m_commands.replace(entry, std::move(newBytes), fromText);
    if (!result)
        return false;
    // Opened again, the bundle is shown whole: the entry's row is its place.
    const QString path = m_document.path();
    openBundle(path);
    if (entry < m_document.entryCount()) {
        selectListRow(entry);
        showSelectedEntry();
    }
    m_commands.reportReplaced(name, *result);
    return true;
}

void TMainForm::extractAll()
{
    if (!m_document.isComplete()) {
        showError(QStringLiteral("You have to open a LAB first!"));
        return;
    }
    const std::optional<QString> folder = m_dialogs.chooseFolder(this, m_commands.extractTitle());
    if (!folder || folder->isEmpty())
        return;
    if (!m_extractWindow)
        throw std::logic_error("The extract window is missing");
    m_commands.reportSkipped(m_extractWindow->ExtractFiles(m_document.bundle(), m_commands.extractTarget(*folder)));
}

// ---- audio --------------------------------------------------------------------

void TMainForm::playAudio()
{
    const tv::BundleEntry *entry = selectedIfListed();
    if (!entry || tv::lowerAscii(entry->name).find(".aif") == std::string::npos)
        return;
    m_commands.play(m_document.selected(), *m_player);
}

void TMainForm::playerNotified(TMediaPlayer *sender) { m_commands.playerNotified(*sender); }

// ---- what the commands show ---------------------------------------------------------

void TMainForm::setStatusText(int panel, const QString &text)
{
    m_statusPanels[panel]->setText(text);
    m_statusBar->repaint();
}

QString TMainForm::statusText(int panel) const { return m_statusPanels[panel]->text(); }

void TMainForm::showError(const QString &text) { m_dialogs.error(this, tv::applicationTitle(), text); }

void TMainForm::showInformation(const QString &text) { m_dialogs.information(this, tv::applicationTitle(), text); }

bool TMainForm::confirm(const QString &text) { return m_dialogs.confirm(this, tv::applicationTitle(), text); }

void TMainForm::runCommand(const std::function<void()> &command) { tv::runCommand(m_dialogs, this, command); }

void TMainForm::setMediaPlayer(TMediaPlayer *player)
{
    player->setParent(this);
    player->setObjectName(QStringLiteral("MediaPlayer1"));
    delete m_player;
    m_player = player;
    connect(player, &TMediaPlayer::OnNotify, this,
            [this](TMediaPlayer *sender) { runCommand([this, sender] { playerNotified(sender); }); });
}
