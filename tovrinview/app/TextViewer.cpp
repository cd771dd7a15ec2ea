#include "TextViewer.h"

#include "BMPTools.h"
#include "Bundle.h"
#include "CodePage.h"
#include "Dialogs.h"
#include "FileMenu.h"
#include "GeneralErrorHandler.h"

#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

namespace {

// "☺" (U+263A); a character that cannot be shown by itself gets its code only.
QString describe(char32_t c)
{
    const QString code = QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    const bool printable = !(c >= 0xD800 && c < 0xE000) && QChar::isPrint(c);
    if (!printable)
        return code;
    return QStringLiteral("\"") + QString::fromUcs4(&c, 1) + QStringLiteral("\" (") + code + QStringLiteral(")");
}

} // namespace

TTextViewerForm::TTextViewerForm(EntryWindowHost *windowHost, QWidget *parent) : QDialog(parent), MainForm(windowHost)
{
    setObjectName(QStringLiteral("TextViewerForm"));
    setWindowTitle(QStringLiteral("Text viewer"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    const FileMenu menu = buildFileMenu(
        *this, QStringLiteral("Save &as..."), QStringLiteral("Saveas1"),
        [this] { return host() ? &host()->dialogs() : nullptr; }, [this] { Saveas1Click(); }, [this] { Exit1Click(); });
    MainMenu1 = menu.bar;
    File1 = menu.file;
    Saveas1 = menu.saveAs;
    Exit1 = menu.exit;
    // Before Exit; it runs through the host's error handler, as the save does.
    SaveintoBundle1 = new QAction(QStringLiteral("Save &into bundle"), File1);
    SaveintoBundle1->setObjectName(QStringLiteral("SaveintoBundle1"));
    File1->insertAction(Exit1, SaveintoBundle1);
    connect(SaveintoBundle1, &QAction::triggered, this, [this] {
        if (host())
            tv::runCommand(host()->dialogs(), this, [this] { SaveintoBundle1Click(); });
    });

    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    // Lines run as long as the entry has them; both scroll bars come when needed.
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    RichEdit1->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MainMenu1);
    layout->addWidget(RichEdit1);

    // The design text, replaced by the first load.
    static constexpr std::uint8_t kDesignText[] = {'R', 'i', 'c', 'h', 'E', 'd', 'i', 't', '1'};
    LoadText(kDesignText, ShownEntry());
    resize(kWidth - 8, MainMenu1->sizeHint().height() + kHeight - 46);
}

QSize TTextViewerForm::outerSize() const { return RichEdit1->size() + QSize(8, 46); }

void TTextViewerForm::LoadText(std::span<const std::uint8_t> bytes, ShownEntry entry)
{
    tv::WindowText shown = tv::textFromEntry(bytes);
    RichEdit1->setPlainText(QString::fromStdU16String(shown.text));
    m_shown = std::move(shown);
    m_entry = std::move(entry);
}

std::u16string TTextViewerForm::windowText() const
{
    // The raw text: the plain-text export would turn no-break spaces into
    // spaces. Paragraph and line separators are the window's line breaks.
    QString text = RichEdit1->document()->toRawText();
    for (QChar &c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    return text.toStdU16String();
}

tv::EntryText TTextViewerForm::textBytes() const { return tv::entryFromText(windowText(), m_shown); }

int TTextViewerForm::ShowModal() { return exec(); }

void TTextViewerForm::FormShow()
{
    // Centred by the outer size, as the image window is; a window larger
    // than the screen gets a negative top or left.
    const QScreen *s = screen();
    if (!s)
        return;
    const QSize screenSize = s->geometry().size();
    const QSize outer = outerSize();
    move((screenSize.width() - outer.width()) / 2, (screenSize.height() - outer.height()) / 2);
}

void TTextViewerForm::Saveas1Click()
{
    if (!host())
        return;
    FileDialogState &dialog = host()->saveDialog();
    // The filter stays set after this command, cancelled or not; the
    // default extension stays as it is.
    dialog.Filter = QStringLiteral("Text files (*.txt)|*.txt");
    dialog.FileName = QString::fromStdString(tv::displayName(tv::proposedSaveName(m_entry.name)));

    // Checked before the dialog, so nobody picks a file for a text that
    // cannot be written.
    const tv::EntryText bytes = textBytes();
    if (!checkEncodable(bytes))
        return;
    if (!executeSaveDialog(host()->dialogs(), this, dialog))
        return;
    tv::writeOutputFile(QFile::encodeName(dialog.FileName).toStdString(), bytes.bytes);
}

void TTextViewerForm::SaveintoBundle1Click()
{
    if (!host() || m_entry.index < 0)
        return;
    const tv::EntryText bytes = textBytes();
    if (!checkEncodable(bytes))
        return;
    host()->ReplaceEntryInBundle(m_entry.index, tv::EntryBytes::inMemory(bytes.bytes),
                                 QStringLiteral("the text of this window"));
}

bool TTextViewerForm::checkEncodable(const tv::EntryText &bytes)
{
    if (bytes.unencodableCount == 0)
        return true;

    const std::u16string text = windowText();
    const std::size_t first = std::min(bytes.firstUnencodable, text.size());
    const auto line = std::count(text.begin(), text.begin() + std::ptrdiff_t(first), u'\n') + 1;
    const bool pair =
        first + 1 < text.size() && QChar::isHighSurrogate(text[first]) && QChar::isLowSurrogate(text[first + 1]);
    QTextCursor cursor(RichEdit1->document());
    cursor.setPosition(int(first));
    cursor.setPosition(int(first + (pair ? 2 : 1)), QTextCursor::KeepAnchor);
    RichEdit1->setTextCursor(cursor);

    QStringList shown;
    for (char32_t c : bytes.unencodableSample)
        shown << describe(c);
    QString message;
    if (bytes.unencodableCount == 1)
        message = QStringLiteral("The text holds a character that the Windows-1252 code page cannot hold: %1, "
                                 "in line %2, now selected.")
                      .arg(shown.join(QString()))
                      .arg(line);
    else
        message = QStringLiteral("The text holds %1 characters that the Windows-1252 code page cannot hold, "
                                 "among them %2. The first, in line %3, is now selected.")
                      .arg(bytes.unencodableCount)
                      .arg(shown.join(QStringLiteral(", ")))
                      .arg(line);
    message += QStringLiteral("\r\nNothing was written. Replace or remove ") +
               (bytes.unencodableCount == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
               QStringLiteral(" and save again.");
    host()->showError(message);
    return false;
}

void TTextViewerForm::Exit1Click() { close(); }

void TTextViewerForm::RichEdit1KeyPress(QChar key)
{
    if (key == QChar(27))
        close();
}

void TTextViewerForm::showEvent(QShowEvent *event)
{
    // The design size once the style has given the menu bar its height;
    // later showings keep the size the user gave the window.
    if (!m_sized) {
        m_sized = true;
        resize(kWidth - 8, MainMenu1->sizeHint().height() + kHeight - 46);
    }
    if (layout())
        layout()->activate();
    QDialog::showEvent(event);
    FormShow();
    RichEdit1->setFocus();
}

bool TTextViewerForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == RichEdit1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        QChar c;
        if (key->key() == Qt::Key_Escape)
            c = QChar(27);
        else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            c = QChar(13);
        else if (!key->text().isEmpty())
            c = key->text().at(0);
        if (!c.isNull())
            RichEdit1KeyPress(c);
        // Esc has closed the window; every other key goes on to the text.
        return c == QChar(27);
    }
    return QDialog::eventFilter(watched, event);
}
