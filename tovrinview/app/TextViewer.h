// The text window: shows a text entry for reading, editing and saving.
#pragma once

#include "EntryWindowHost.h"
#include "TextTable.h"

#include <QDialog>

#include <cstdint>
#include <span>

class QAction;
class QMenu;
class QMenuBar;
class QPlainTextEdit;

class TTextViewerForm : public QDialog {
    Q_OBJECT
public:
    explicit TTextViewerForm(EntryWindowHost *windowHost, QWidget *parent = nullptr);

    // The host of the window's commands (the program's main window), under the main window's name.
    EntryWindowHost *MainForm;

    QMenuBar *MainMenu1;
    QMenu *File1;
    QAction *Saveas1, *SaveintoBundle1, *Exit1;
    // Plain text: the entries are 8-bit text, and the plain editor keeps
    // large tables quick.
    QPlainTextEdit *RichEdit1;

    // The outer size at design, frame and caption included. As with the
    // image window, the Qt window gets the menu bar and, below it, a text
    // area of kWidth - 8 by kHeight - 46 pixels; the centring uses the
    // outer size.
    static constexpr int kWidth = 691;
    static constexpr int kHeight = 524;
    // The outer size the window has now, by the same rule.
    QSize outerSize() const;

    // Replaces the whole text, edits included, with the bytes of `entry`,
    // which the save commands then name and write back to.
    void LoadText(std::span<const std::uint8_t> bytes, ShownEntry entry);
    // The entry whose text the window holds.
    const ShownEntry &shownEntry() const { return m_entry; }
    // The text as it stands in the window, with '\n' at every line break.
    std::u16string windowText() const;
    // That text as the bytes a save writes.
    tv::EntryText textBytes() const;

    // Shows the window modally; returns when it is closed.
    int ShowModal();

    void FormShow();
    void Saveas1Click();
    // Writes the text into the entry it came from, in the open bundle
    // (after the user's word), with the same code-page rules as a save.
    void SaveintoBundle1Click();
    void Exit1Click();
    void RichEdit1KeyPress(QChar key);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    EntryWindowHost *host() const { return MainForm; }
    // Refuses a text with characters the code page cannot hold: selects
    // the first, says which they are, and returns false.
    bool checkEncodable(const tv::EntryText &bytes);

    tv::WindowText m_shown;
    ShownEntry m_entry;
    bool m_sized = false;
};
