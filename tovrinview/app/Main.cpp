#include "Main.h"

#include "BMPTools.h"
#include "BundleEdit.h"
#include "CodePage.h"
#include "EntryList.h"
#include "EntryPattern.h"
#include "EntryTypes.h"
#include "ExtractAll.h"
#include "ExtractPaths.h"
#include "FontDecoder.h"
#include "GeneralErrorHandler.h"
#include "ImageViewer.h"
#include "MediaPlayer.h"
#include "PreviewPane.h"
#include "TempFileUnpack.h"
#include "TextViewer.h"
#include "TgaDecoder.h"
#include "ScopeExit.h"
#include "TileDecoder.h"
#include "ToolsVersion.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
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
    : QMainWindow(parent), m_dialogs(dialogs), m_tempFiles(tempBase)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tovrin Resource Viewer 2.1"));
    move(207, 172);
    resize(630, 457);

    OpenDialog1.Filter = QStringLiteral("LucasArts Bundles (*.lab;*.m4b)|*.lab;*.m4b");
    OpenDialog1.DefaultExt = QStringLiteral("lab");
    SaveDialog1.Filter = QStringLiteral("Bitmap Images (*.bmp)|*.bmp");
    SaveDialog1.DefaultExt = QStringLiteral("bmp");

    buildControls();
    buildMenu();
    FormCreate();
    setAcceptDrops(true);
}

TMainForm::~TMainForm()
{
    ListBox1->removeEventFilter(this);
    ListBox1->viewport()->removeEventFilter(this);
    EntryFilter->removeEventFilter(this);
}

void TMainForm::setForms(TImageForm *imageForm, TTextViewerForm *textViewerForm, TExtractForm *extractForm)
{
    ImageForm = imageForm;
    TextViewerForm = textViewerForm;
    ExtractForm = extractForm;
}

void TMainForm::buildControls()
{
    // The list on the left and the entry's panel on the right of a splitter
    // that fills the window above the status bar.
    auto *central = new QWidget(this);
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);

    Splitter1 = named(new QSplitter(Qt::Horizontal, central), "Splitter1");
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    centralLayout->addWidget(Splitter1);

    buildEntryList();
    buildEntryPanel();
    setMediaPlayer(new TMediaPlayer(this));

    // The list keeps its width when the window grows.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({201, 630 - 201 - 3});
    setCentralWidget(central);

    buildStatusBar();
    buildKeyboard();
    connectControls();
}

void TMainForm::buildEntryList()
{
    auto *listPanel = named(new QWidget(Splitter1), "ListPanel");
    auto *listLayout = new QVBoxLayout(listPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    EntryFilter = named(new QLineEdit(listPanel), "EntryFilter");
    EntryFilter->setPlaceholderText(QStringLiteral("Filter"));
    EntryFilter->setAccessibleName(QStringLiteral("Filter"));
    EntryFilter->setClearButtonEnabled(true);
    EntryFilter->setToolTip(QStringLiteral("Shows only the entries whose names contain this text; * and ? work as "
                                           "wildcards (Ctrl+F)"));
    EntryFilter->installEventFilter(this);
    listLayout->addWidget(EntryFilter);

    ListBox1 = named(new EntryList(listPanel), "ListBox1");
    listLayout->addWidget(ListBox1);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setLayoutDirection(Qt::LeftToRight);
    ListBox1->installEventFilter(this);
    ListBox1->viewport()->installEventFilter(this);
}

void TMainForm::buildEntryPanel()
{
    Panel1 = named(new QFrame(Splitter1), "Panel1");
    Panel1->setFrameShape(QFrame::NoFrame);
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 8, 8, 8);
    panelLayout->addWidget(buildFileInfoBox());
    panelLayout->addWidget(buildActionsBox());
    Preview = named(new PreviewPane(Panel1), "Preview");
    panelLayout->addWidget(Preview, 1);
}

QGroupBox *TMainForm::buildFileInfoBox()
{
    GroupBox2 = named(new QGroupBox(QStringLiteral("File info"), Panel1), "GroupBox2");
    auto *info = new QGridLayout(GroupBox2);
    const std::array<std::pair<const char *, const char *>, 4> captions{
        {{"Label1", "Filename:"}, {"Label2", "Offset:"}, {"Label3", "Size:"}, {"Label4", "Type:"}}};
    const std::array<const char *, 4> valueNames{"lFilename", "lOffset", "lSize", "lType"};
    std::array<QLabel *, 4> labels{}, values{};
    for (int i = 0; i < 4; ++i) {
        labels[i] = named(new QLabel(QString::fromLatin1(captions[i].second), GroupBox2), captions[i].first);
        values[i] = named(new QLabel(GroupBox2), valueNames[i]);
        values[i]->setTextFormat(Qt::PlainText);
        values[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        labels[i]->setBuddy(values[i]);
        info->addWidget(labels[i], i, 0);
        info->addWidget(values[i], i, 1);
    }
    info->setColumnStretch(1, 1);
    Label1 = labels[0], Label2 = labels[1], Label3 = labels[2], Label4 = labels[3];
    lFilename = values[0], lOffset = values[1], lSize = values[2], lType = values[3];
    return GroupBox2;
}

QGroupBox *TMainForm::buildActionsBox()
{
    GroupBox1 = named(new QGroupBox(QStringLiteral("Actions"), Panel1), "GroupBox1");
    auto *actions = new QGridLayout(GroupBox1);
    Button4 = actionButton("Button4", QStringLiteral("[Action]"), GroupBox1);
    btnSaveBMP = actionButton("btnSaveBMP", QStringLiteral("Save as BMP..."), GroupBox1);
    Button2 = actionButton("Button2", QStringLiteral("Save file..."), GroupBox1);
    actions->addWidget(Button4, 0, 0);
    actions->addWidget(btnSaveBMP, 0, 1);
    actions->addWidget(Button2, 1, 0);
    actions->setColumnStretch(2, 1);
    return GroupBox1;
}

void TMainForm::buildStatusBar()
{
    StatusBar1 = named(new QStatusBar(this), "StatusBar1");
    const int widths[2] = {150, 350};
    for (int i = 0; i < 2; ++i) {
        m_statusPanels[i] = new QLabel(StatusBar1);
        m_statusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        m_statusPanels[i]->setFixedWidth(widths[i]);
        m_statusPanels[i]->setTextFormat(Qt::PlainText);
        StatusBar1->addWidget(m_statusPanels[i]);
    }
    setStatusBar(StatusBar1);
}

void TMainForm::buildKeyboard()
{
    // The list first, then the buttons, the filter last.
    setTabOrder(ListBox1, Button4);
    setTabOrder(Button4, btnSaveBMP);
    setTabOrder(btnSaveBMP, Button2);
    setTabOrder(Button2, EntryFilter);

    auto *find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(find, &QShortcut::activated, this, [this] {
        EntryFilter->setFocus(Qt::ShortcutFocusReason);
        EntryFilter->selectAll();
    });
}

void TMainForm::connectControls()
{
    // Every handler runs as a command of its own, through the general error handler.
    connect(EntryFilter, &QLineEdit::textChanged, this,
            [this](const QString &text) { runCommand([this, &text] { FilterEntries(text); }); });

    connect(ListBox1, &EntryList::itemSelectionChanged, this, [this] { runCommand([this] { ListBox1Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { runCommand([this] { btnAction(); }); });
    connect(btnSaveBMP, &QPushButton::clicked, this, [this] { runCommand([this] { btnSaveBMPClick(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { runCommand([this] { btnSaveFile(); }); });
}

void TMainForm::buildMenu()
{
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    File1 = named(menuBar()->addMenu(QStringLiteral("&File")), "File1");
    Help1 = named(menuBar()->addMenu(QStringLiteral("&Help")), "Help1");

    OpenLAB1 = named(File1->addAction(QStringLiteral("&Open bundle...")), "OpenLAB1");
    OpenLAB1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    Extractall1 = named(File1->addAction(QStringLiteral("Extract &all...")), "Extractall1");
    Replaceentry1 = named(File1->addAction(QStringLiteral("&Replace entry...")), "Replaceentry1");
    N1 = named(File1->addSeparator(), "N1");
    Exit1 = named(File1->addAction(QStringLiteral("E&xit")), "Exit1");
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    About1 = named(Help1->addAction(QStringLiteral("&About...")), "About1");

    connect(OpenLAB1, &QAction::triggered, this, [this] { runCommand([this] { btnLoadLAB(); }); });
    connect(Extractall1, &QAction::triggered, this, [this] { runCommand([this] { btnExtractAll(); }); });
    connect(Replaceentry1, &QAction::triggered, this, [this] { runCommand([this] { btnReplaceEntry(); }); });
    connect(Exit1, &QAction::triggered, this, [this] { runCommand([this] { Exit1Click(); }); });
    connect(About1, &QAction::triggered, this, [this] { runCommand([this] { About1Click(); }); });
}

// ---- window events ----------------------------------------------------------

void TMainForm::FormCreate()
{
    AudioOpen = false;
    lFilename->clear();
    lOffset->clear();
    lSize->clear();
    lType->clear();
}

void TMainForm::FormClose()
{
    // Every step runs even when one before it failed: nothing here may keep
    // the program from ending. Failures are not shown.
    if (LABOpen)
        LABFile.close();
    m_tempFiles.remove(tv::TempFiles::kTile);
    m_tempFiles.remove(tv::TempFiles::kTgaImage);
    if (m_tempFiles.exists(tv::TempFiles::kAudio)) {
        if (AudioOpen) {
            try {
                MediaPlayer1->Stop();
                MediaPlayer1->Close();
            } catch (const std::exception &) {
            }
        }
        m_tempFiles.remove(tv::TempFiles::kAudio);
    }
    m_tempFiles.removeDirectory();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        m_closed = true;
        FormClose();
    }
    event->accept();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListBox1 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        QChar c;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            c = QChar(13);
        else if (!key->text().isEmpty())
            c = key->text().at(0);
        if (!c.isNull())
            runCommand([this, c] { ListBox1KeyPress(c); });
        return false; // the list still handles the key itself
    }
    if (watched == EntryFilter && event->type() == QEvent::KeyPress) {
        // Down or Enter goes on to the list; Esc empties the filter.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) {
            ListBox1->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (key == Qt::Key_Escape && !EntryFilter->text().isEmpty()) {
            EntryFilter->clear();
            return true;
        }
        return false;
    }
    if (watched == ListBox1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        runCommand([this] { btnAction(); });
        return false;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- menu commands ------------------------------------------------------------

void TMainForm::Exit1Click() { close(); }

void TMainForm::About1Click()
{
    showInformation(QStringLiteral("Tovrin resource viewer " TOOLS_VERSION "\r\n\r\n"
                                   "Looks into the LAB bundles of LucasArts adventure games: lists their "
                                   "entries, shows pictures, fonts and texts, plays audio, converts pictures "
                                   "to BMP files and saves entries out of the bundle.\r\n\r\n"
                                   "Written by the Tovrin team."));
}

// ---- opening a bundle ---------------------------------------------------------

QString TMainForm::displayName(const std::string &rawName)
{
    // The command line shows names by the same rule.
    return QString::fromStdString(tv::displayName(rawName));
}

void TMainForm::showEntries()
{
    const std::vector<tv::BundleEntry> &entries = LABFile.entries();
    QStringList names;
    names.reserve(qsizetype(entries.size()));
    for (const auto &e : entries)
        names << displayName(e.name);
    const QSignalBlocker block(ListBox1);
    ListBox1->setNames(names);
}

// ---- the entry filter -------------------------------------------------------------

void TMainForm::FilterEntries(const QString &text)
{
    const bool wasFiltered = ListBox1->isNarrowed();
    if (text.isEmpty() && !wasFiltered)
        return;
    // The selection a filter that showed nothing has hidden comes back.
    const int selected = selectedRow() >= 0 ? selectedRow() : m_hiddenSelection;
    std::vector<int> rows;
    if (!text.isEmpty()) {
        const tv::EntryPattern pattern = tv::EntryPattern::containing(text.toStdString());
        // A letter typed at the end can only narrow what is shown (unless
        // it closes a "[" set), so only the shown entries are looked at.
        const bool narrowing = wasFiltered && text.startsWith(m_filterText) && !m_filterText.contains(u'[');
        if (narrowing) {
            for (const int i : ListBox1->shownEntries())
                if (pattern.matches(LABFile.entries()[std::size_t(i)].name))
                    rows.push_back(i);
        } else {
            for (int i = 0; i < entryCount(); ++i)
                if (pattern.matches(LABFile.entries()[std::size_t(i)].name))
                    rows.push_back(i);
        }
    }
    m_filterText = text;
    if (!text.isEmpty()) {
        if (!wasFiltered)
            m_unfilteredStatus = statusText(0);
        setStatusText(0, QStringLiteral("%1 of %2 files shown").arg(rows.size()).arg(entryCount()));
    } else {
        setStatusText(0, m_unfilteredStatus);
    }
    // One more letter often leaves the same entries: the list stays as it is.
    if (wasFiltered && !text.isEmpty() && rows == ListBox1->shownEntries())
        return;

    {
        const QSignalBlocker block(ListBox1);
        if (text.isEmpty())
            ListBox1->showAll();
        else
            ListBox1->showOnly(std::move(rows));
    }
    // Nothing was selected (an open that failed part-way): nothing is now.
    if (selected < 0)
        return;
    int row = ListBox1->rowOfEntry(selected);
    if (row < 0 && ListBox1->count() > 0)
        row = 0;
    {
        const QSignalBlocker block(ListBox1);
        ListBox1->setCurrentRow(row);
    }
    m_hiddenSelection = row < 0 ? selected : -1;
    if (row < 0)
        return;
    ListBox1->scrollToRow(row);
    if (ListBox1->entryOfRow(row) != selected)
        ListBox1Click();
}

void TMainForm::clearFilter()
{
    if (!ListBox1->isNarrowed() && EntryFilter->text().isEmpty())
        return;
    {
        const QSignalBlocker block(EntryFilter);
        EntryFilter->clear();
    }
    if (ListBox1->isNarrowed())
        setStatusText(0, m_unfilteredStatus);
    m_filterText.clear();
    m_hiddenSelection = -1;
}

void TMainForm::btnLoadLAB()
{
    if (!executeOpenDialog(m_dialogs, this, OpenDialog1))
        return;
    LoadLAB(OpenDialog1.FileName);
}

void TMainForm::LoadLAB(const QString &path)
{
    // The next open dialog starts where this bundle lies, however it came.
    OpenDialog1.FileName = path;

    // A new bundle is shown whole.
    clearFilter();
    Preview->clear();
    ListBox1->clear();
    LABOpen = false;
    LABLayout = tv::LabLayout::newer;
    LABFile.close();

    LABName = path;
    setStatusText(1, QStringLiteral("Loading LAB \"") + LABName + QStringLiteral("\"..."));

    try {
        LABFile.open(QFile::encodeName(LABName).toStdString());
    } catch (const tv::NotABundleError &e) {
        showError(QString::fromLatin1(e.what()));
        setStatusText(1, QString());
        return;
    } catch (...) {
        // A table that failed part-way leaves the bundle open: the entries
        // read before the failure stay usable; the bundle counts as not
        // opened and nothing is selected.
        if (LABFile.isOpen()) {
            LABHeader = LABFile.header();
            showEntries();
            ListBox1->setCurrentRow(-1);
        }
        setStatusText(1, QString());
        throw;
    }
    LABHeader = LABFile.header();
    LABLayout = LABFile.layout();
    showEntries();
    LABOpen = true;

    setStatusText(1, QString());
    setStatusText(0, QString::number(LABHeader.EntryCount) + QStringLiteral(" files in the bundle"));

    ListBox1->setFocus();
    {
        const QSignalBlocker block(ListBox1);
        ListBox1->setCurrentRow(0);
    }
    ListBox1Click();
}

// ---- the list -------------------------------------------------------------------

int TMainForm::selectedRow() const
{
    const int row = ListBox1->currentRow();
    return ListBox1->isRowSelected(row) ? ListBox1->entryOfRow(row) : -1;
}

const tv::TFileHeader *TMainForm::SelectedEntry() const
{
    const int row = selectedRow();
    return row < 0 ? nullptr : &LABFile.entries()[std::size_t(row)].record;
}

const std::string *TMainForm::SelectedEntryName() const
{
    const tv::BundleEntry *entry = selectedBundleEntry();
    return entry ? &entry->name : nullptr;
}

const tv::BundleEntry *TMainForm::selectedBundleEntry() const
{
    const int row = selectedRow();
    return row < 0 ? nullptr : &LABFile.entries()[std::size_t(row)];
}

ShownEntry TMainForm::selectedForWindow() const
{
    const int row = selectedRow();
    return row < 0 ? ShownEntry() : ShownEntry{LABFile.entries()[std::size_t(row)].name, row};
}

const std::string *TMainForm::selectedNameIfListed() const
{
    return ListBox1->count() == 0 ? nullptr : SelectedEntryName();
}

void TMainForm::ListBox1Click()
{
    if (ListBox1->count() == 0)
        return;
    const int row = selectedRow();
    if (row < 0) {
        Preview->clear();
        return;
    }
    const tv::BundleEntry &entry = LABFile.entries()[std::size_t(row)];
    Preview->showEntry(LABFile, entry);
    lFilename->setText(ListBox1->entryText(row));
    const tv::EntryInfo info =
        tv::describeEntry(entry.name, entry.record.Offset, entry.record.Size, Button4->text().toStdString());
    lOffset->setText(QString::fromStdString(info.offset));
    lSize->setText(QString::fromStdString(info.size));
    lType->setText(QString::fromLatin1(info.typeText.data(), qsizetype(info.typeText.size())));
    Button4->setText(QString::fromStdString(info.actionCaption));
    Button4->setEnabled(info.actionEnabled);
    btnSaveBMP->setEnabled(info.saveBmpEnabled);
}

void TMainForm::ListBox1KeyPress(QChar key)
{
    if (key == QChar(13))
        btnAction();
}

void TMainForm::btnAction()
{
    const std::string *name = selectedNameIfListed();
    if (!name)
        return;
    // Only the name decides, never the action button's state or caption.
    switch (tv::entryActionOf(*name)) {
    case tv::EntryAction::btnViewTil:
        btnViewTil();
        break;
    case tv::EntryAction::btnViewText:
        btnViewText();
        break;
    case tv::EntryAction::btnShowLAF:
        btnShowLAF();
        break;
    case tv::EntryAction::btnShowTGA:
        btnShowTGA();
        break;
    case tv::EntryAction::btnShowBMP:
        btnShowBMP();
        break;
    case tv::EntryAction::btnPlayAif:
        btnPlayAif();
        break;
    case tv::EntryAction::none:
        break;
    }
}

// ---- entry actions ------------------------------------------------------------

void TMainForm::ReadBMPImage(std::vector<std::uint8_t> &stream)
{
    setStatusText(1, QString::fromLatin1(tv::loadingText(tv::PictureKind::Bitmap).data()));
    // The progress text goes with the command, however it ends.
    const tv::ScopeExit clearStatus([this] { setStatusText(1, QString()); });
    const tv::TFileHeader *entry = SelectedEntry();
    if (!entry || !CheckEntrySize(*entry))
        return;
    // A failed copy leaves no half picture behind.
    stream = LABFile.readEntry(*entry);
}

void TMainForm::btnShowBMP()
{
    const std::string *name = selectedNameIfListed();
    if (!name || tv::lowerAscii(*name).find(".bmp") == std::string::npos || !ImageForm)
        return;
    tv::BmpStream stream;
    ReadBMPImage(stream);
    // An entry of no size has had its message; an empty window would add
    // nothing, so the command ends here.
    if (stream.empty())
        return;
    // Loading refuses anything that is no acceptable bitmap with an error
    // that ends the command before the window shows.
    ImageForm->LoadPicture(stream, selectedForWindow());
    stream = tv::BmpStream();
    // Unlike the other pictures, a bitmap is sized by what was loaded.
    const QImage &picture = ImageForm->Image1->picture();
    SizeImageWindow(picture.width(), picture.height());
    ImageForm->ShowModal();
}

void TMainForm::btnViewText()
{
    if (ListBox1->count() == 0 || !TextViewerForm)
        return;
    const tv::TFileHeader *entry = SelectedEntry();
    if (!entry || !CheckEntrySize(*entry))
        return;
    {
        // A table of some megabytes takes the text area a few seconds.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const tv::ScopeExit restoreCursor([] { QGuiApplication::restoreOverrideCursor(); });
        // A failed copy ends the command here: the window keeps the text it
        // had and does not show. The bytes are the text; the window replaces
        // whatever it held, edits included.
        TextViewerForm->LoadText(LABFile.readEntry(*entry), selectedForWindow());
    }
    TextViewerForm->ShowModal();
}

// ---- the other pictures: TGA images, tile screens, fonts ----------------------------

void TMainForm::SizeImageWindow(int width, int height)
{
    if (!ImageForm)
        return;
    ImageForm->setImageSize(width, height);
    ImageForm->setOuterSize(width + 8, height + 46);
}

tv::ProgressFn TMainForm::statusProgress()
{
    return [this](std::string_view text) { setStatusText(1, QString::fromUtf8(text.data(), qsizetype(text.size()))); };
}

void TMainForm::readPicture(tv::PictureKind kind, std::vector<std::uint8_t> &stream)
{
    const tv::BundleEntry *entry = selectedBundleEntry();
    if (!entry)
        return;
    // Status panel 1 is emptied however the decoder ends, errors included.
    const tv::ScopeExit clearStatus([this] { setStatusText(1, QString()); });
    try {
        // Packed entries go through their temporary file, kept until the window closes.
        tv::BmpPicture picture = tv::readPictureEntryAsBmp(kind, LABFile.file(), *entry, statusProgress(), {},
                                                           tv::unpackThroughTempFiles(m_tempFiles));
        stream = std::move(picture.file);
        SizeImageWindow(picture.width, picture.height);
    } catch (const tv::EntrySizeError &e) {
        showError(QString::fromLatin1(e.what()));
    } catch (const tv::UnpackOpenError &e) {
        // Not the reader's fault: shown as information, not as an error.
        showInformation(QString::fromUtf8(e.what()));
    }
}

void TMainForm::savePicture(tv::PictureKind kind, const std::string &path)
{
    const tv::BundleEntry *entry = selectedBundleEntry();
    if (!entry)
        return;
    const tv::ScopeExit clearStatus([this] { setStatusText(1, QString()); });
    try {
        // Written as it is decoded, into a new file that takes the place of
        // the old one only when whole.
        const tv::BmpWritten made = tv::savePictureEntryAsBmp(kind, LABFile.file(), *entry, path, statusProgress(), {},
                                                              tv::unpackThroughTempFiles(m_tempFiles));
        SizeImageWindow(made.width, made.height);
    } catch (const tv::EntrySizeError &e) {
        showError(QString::fromLatin1(e.what()));
    } catch (const tv::UnpackOpenError &e) {
        showInformation(QString::fromUtf8(e.what()));
    }
}

void TMainForm::ReadTGAImage(std::vector<std::uint8_t> &stream) { readPicture(tv::PictureKind::Tga, stream); }

void TMainForm::ReadTilImage(std::vector<std::uint8_t> &stream) { readPicture(tv::PictureKind::Tile, stream); }

void TMainForm::ReadLAFFont(std::vector<std::uint8_t> &stream) { readPicture(tv::PictureKind::Font, stream); }

void TMainForm::showDecoded(const char *extension, void (TMainForm::*decoder)(std::vector<std::uint8_t> &))
{
    const std::string *name = selectedNameIfListed();
    if (!name || tv::lowerAscii(*name).find(extension) == std::string::npos || !ImageForm)
        return;
    tv::BmpStream stream;
    (this->*decoder)(stream);
    // A refusal has had its message; an empty window would add nothing.
    if (stream.empty())
        return;
    ImageForm->LoadPicture(stream, selectedForWindow());
    ImageForm->ShowModal();
}

void TMainForm::btnShowTGA() { showDecoded(".tga", &TMainForm::ReadTGAImage); }

void TMainForm::btnViewTil() { showDecoded(".til", &TMainForm::ReadTilImage); }

void TMainForm::btnShowLAF() { showDecoded(".laf", &TMainForm::ReadLAFFont); }

void TMainForm::btnSaveFile()
{
    if (ListBox1->count() == 0 || !SelectedEntry())
        return;
    const tv::TFileHeader entry = *SelectedEntry();

    // Shown as the list shows it: a zero byte in the name becomes its control
    // picture, so the proposal never carries one into the dialog or onto disk.
    SaveDialog1.FileName = displayName(tv::proposedSaveName(*SelectedEntryName()));
    SaveDialog1.Filter = QStringLiteral("All files (*.*)|*.*");
    if (!executeSaveDialog(m_dialogs, this, SaveDialog1))
        return;

    setStatusText(1, QStringLiteral("Saving the file..."));
    // The panel is emptied however the command ends, errors included.
    const tv::ScopeExit clearStatus([this] { setStatusText(1, QString()); });

    if (!CheckEntrySize(entry))
        return;
    LABFile.saveEntry(entry, QFile::encodeName(SaveDialog1.FileName).toStdString());
}

void TMainForm::btnReplaceEntry()
{
    const int entry = selectedRow();
    if (!LABOpen || entry < 0)
        return;
    ReplaceDialog1.Filter = QStringLiteral("All files (*.*)|*.*");
    ReplaceDialog1.FileName = displayName(tv::proposedSaveName(LABFile.entries()[std::size_t(entry)].name));
    if (!executeOpenDialog(m_dialogs, this, ReplaceDialog1))
        return;
    const QString path = ReplaceDialog1.FileName;
    ReplaceEntryInBundle(entry, tv::fileEntryBytes(QFile::encodeName(path).toStdString()),
                         QStringLiteral("the file \"") + path + QStringLiteral("\""));
}

bool TMainForm::ReplaceEntryInBundle(int entry, tv::EntryBytes newBytes, const QString &fromText)
{
    if (!LABOpen || entry < 0 || entry >= entryCount())
        return false;
    const std::string name = LABFile.entries()[std::size_t(entry)].name;
    const QString backup = QFile::decodeName(tv::backupPathFor(QFile::encodeName(LABName).toStdString()).c_str());
    QString question = QStringLiteral("Replace the entry \"") + displayName(name) +
                       QStringLiteral("\" in the bundle \"") + LABName + QStringLiteral("\" with ") + fromText +
                       QStringLiteral("?\r\n\r\nThe bundle is changed in place.");
    if (!QFileInfo::exists(backup))
        question += QStringLiteral(" The original is kept as \"") + backup + QStringLiteral("\".");
    if (!m_dialogs.confirm(this, tv::applicationTitle(), question))
        return false;

    setStatusText(1, QStringLiteral("Writing the bundle..."));
    tv::EditResult result;
    {
        const tv::ScopeExit clearStatus([this] { setStatusText(1, QString()); });
        tv::EditRequest request;
        request.bundlePath = QFile::encodeName(LABName).toStdString();
        request.expected = LABFile.stamp();
        result = tv::ReplaceEntry(request, std::size_t(entry), name, std::move(newBytes));
    }

    // Opened again, the bundle is shown whole: the entry's row is its place.
    LoadLAB(LABName);
    if (entry < entryCount()) {
        {
            const QSignalBlocker block(ListBox1);
            ListBox1->setCurrentRow(entry);
        }
        ListBox1Click();
    }
    QString done = QStringLiteral("The entry \"") + displayName(name) + QStringLiteral("\" was replaced in \"") +
                   LABName + QStringLiteral("\".");
    if (!result.backupPath.empty())
        done += QStringLiteral(" The original is kept as \"") + QFile::decodeName(result.backupPath.c_str()) +
                QStringLiteral("\".");
    showInformation(done);
    return true;
}

void TMainForm::btnExtractAll()
{
    if (!LABOpen) {
        showError(QStringLiteral("You have to open a LAB first!"));
        return;
    }
    // The filter narrows only what is shown: the whole bundle is extracted,
    // and the chooser says so while a filter is set.
    QString title = QStringLiteral("Select the directory to extract the files to.");
    if (ListBox1->isNarrowed())
        title += QStringLiteral(" The filter does not apply: all %1 entries are extracted, not only the %2 shown.")
                     .arg(entryCount())
                     .arg(ListBox1->count());
    QString folder;
    if (!ChooseFolder(title, folder))
        return;
    if (!ExtractForm)
        throw std::logic_error("The extract window is missing");

    // The chosen folder, a separator, and a subdirectory named after the
    // bundle's file up to its first full stop: one directory name at most, so
    // every entry stays below the chosen folder.
    const std::string target =
        tv::extractTarget(QFile::encodeName(folder).toStdString(), QFile::encodeName(LABName).toStdString());
    const tv::ExtractSummary summary = ExtractForm->ExtractFiles(LABFile, target);

    if (summary.skipped() > 0)
        showInformation(QString::fromStdString(tv::skipReport(summary, "\r\n")));
}

bool TMainForm::ChooseFolder(const QString &title, QString &folder)
{
    const std::optional<QString> chosen = m_dialogs.chooseFolder(this, title);
    if (!chosen || chosen->isEmpty())
        return false;
    folder = *chosen;
    return true;
}

// ---- audio --------------------------------------------------------------------

void TMainForm::btnPlayAif()
{
    const std::string *name = selectedNameIfListed();
    if (!name || tv::lowerAscii(*name).find(".aif") == std::string::npos)
        return;
    const tv::TFileHeader entry = *SelectedEntry();
    // An entry of no size leaves a running playback alone.
    if (!CheckEntrySize(entry))
        return;
    // The player lets go of the file before it is rewritten.
    if (AudioOpen) {
        MediaPlayer1->Stop();
        MediaPlayer1->Close();
        AudioOpen = false;
    }
    const std::string path = m_tempFiles.audioPath();
    LABFile.saveEntry(entry, path, tv::TempFiles::kFileMode);
    MediaPlayer1->FileName = QFile::decodeName(QByteArray::fromStdString(path));
    MediaPlayer1->Open();
    AudioOpen = true;
    MediaPlayer1->Play();
    MediaPlayer1->Notify = true;
}

void TMainForm::MediaPlayer1Notify(TMediaPlayer *Sender)
{
    // Any other mode is the late notification of an earlier command while
    // the next file plays: that file stays open.
    if (Sender->Mode() == TMediaPlayer::mpStopped) {
        MediaPlayer1->Close();
        AudioOpen = false;
    }
    Sender->Notify = true;
}

void TMainForm::btnSaveBMPClick()
{
    const std::string *name = selectedNameIfListed();
    if (!name)
        return;
    // Both stay set even when the dialog is cancelled.
    SaveDialog1.Filter = QStringLiteral("Bitmap images (*.bmp)|*.bmp");
    SaveDialog1.FileName = displayName(tv::suggestedBmpName(*name));
    const tv::PictureKind kind = tv::bmpSaveDecoderFor(*name);
    if (!executeSaveDialog(m_dialogs, this, SaveDialog1))
        return;

    const std::string path = QFile::encodeName(SaveDialog1.FileName).toStdString();
    if (kind != tv::PictureKind::Bitmap) {
        savePicture(kind, path);
        return;
    }
    // A bitmap is saved as the bytes it is stored as.
    tv::BmpStream stream;
    ReadBMPImage(stream);
    // After the size message there are no bytes, and an empty file would
    // only pass for a picture.
    if (stream.empty())
        return;
    tv::writeOutputFile(path, stream);
}

// ---- helpers for the commands -----------------------------------------------------

bool TMainForm::CheckEntrySize(const tv::TFileHeader &entry)
{
    if (tv::entrySizeAcceptable(entry))
        return true;
    showError(QString::fromLatin1(tv::kEntrySizeMessage));
    return false;
}

void TMainForm::CopyEntryData(const tv::TFileHeader &entry, tv::ByteSink &sink) { LABFile.copyEntry(entry, sink); }

void TMainForm::setStatusText(int panel, const QString &text)
{
    m_statusPanels[panel]->setText(text);
    StatusBar1->repaint();
}

QString TMainForm::statusText(int panel) const { return m_statusPanels[panel]->text(); }

void TMainForm::showError(const QString &text) { m_dialogs.error(this, tv::applicationTitle(), text); }

void TMainForm::showInformation(const QString &text) { m_dialogs.information(this, tv::applicationTitle(), text); }

void TMainForm::runCommand(const std::function<void()> &command) { tv::runCommand(m_dialogs, this, command); }

void TMainForm::setMediaPlayer(TMediaPlayer *player)
{
    player->setParent(this);
    player->setObjectName(QStringLiteral("MediaPlayer1"));
    delete MediaPlayer1;
    MediaPlayer1 = player;
    connect(player, &TMediaPlayer::OnNotify, this,
            [this](TMediaPlayer *sender) { runCommand([this, sender] { MediaPlayer1Notify(sender); }); });
}
