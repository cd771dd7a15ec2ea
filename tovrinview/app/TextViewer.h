// The text window: shows a text entry for reading, editing and saving.
#pragma once

#include "TextTable.h"

#include <QDialog>

#include <cstdint>
#include <span>

class QAction;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class TMainForm;

class TTextViewerForm : public QDialog {
    Q_OBJECT
public:
    explicit TTextViewerForm(TMainForm *mainForm, QWidget *parent = nullptr);

    TMainForm *MainForm;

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

    // Replaces the whole text, edits included, with the entry's bytes.
    void LoadText(std::span<const std::uint8_t> bytes);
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
    // Refuses a text with characters the code page cannot hold: selects
    // the first, says which they are, and returns false.
    bool checkEncodable(const tv::EntryText &bytes);

    tv::WindowText m_shown;
    bool m_sized = false;
};
