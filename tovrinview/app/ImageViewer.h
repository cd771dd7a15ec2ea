// The image window: shows one picture at its natural size, modally, and
// saves it as a BMP file.
#pragma once

#include "BMPTools.h"
#include "EntryWindowHost.h"

#include <QDialog>
#include <QImage>

class QAction;
class QMenu;
class QMenuBar;

// The image control: draws its picture at natural size from its top-left
// corner, neither stretched nor centred; what the picture does not cover
// stays the window's colour.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget *parent = nullptr);

    void setPicture(QImage picture);
    const QImage &picture() const { return m_picture; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QImage m_picture;
};

class TImageForm : public QDialog {
    Q_OBJECT
public:
    explicit TImageForm(EntryWindowHost *windowHost, QWidget *parent = nullptr);

    // The host of the window's commands (the program's main window), under the main window's name.
    EntryWindowHost *MainForm;

    TImage *Image1;
    QMenuBar *MainMenu1;
    QMenu *File1;
    QAction *SaveasBMP1, *Exit1;

    // The window's outer size as the callers set it: picture width + 8 by
    // picture height + 46, the frame and caption of the original window
    // included. Qt leaves frame and caption to the window manager, so the
    // Qt window is made exactly big enough for the menu bar and, below it,
    // an area of Width - 8 by Height - 46 pixels (Image1's place). Only the
    // centring uses Width and Height themselves.
    int Width = 0;
    int Height = 0;
    void setOuterSize(int width, int height);
    // Image1's size; callers give it the picture's size.
    void setImageSize(int width, int height);

    // Loads a BMP image stream into Image1's picture, replacing the one
    // before, and keeps the stream's bytes for saving and `entry` for the
    // name the save suggests. A stream that is no acceptable bitmap throws
    // FormatError and leaves the shown picture and its entry as they were.
    // Every picture arrives as a BMP stream, even those decoded to pixels just before.
    void LoadPicture(const tv::BmpStream &stream, ShownEntry entry = {});
    // The BMP bytes of the picture shown now, and the entry it came from.
    const tv::BmpStream &pictureBytes() const { return m_bytes; }
    const ShownEntry &shownEntry() const { return m_entry; }

    // Shows the window modally; returns when it is closed.
    int ShowModal();

    void FormShow();
    void FormKeyPress(QChar key);
    void Exit1Click();
    void SaveasBMP1Click();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    EntryWindowHost *host() const { return MainForm; }
    void applySize();

    tv::BmpStream m_bytes;
    ShownEntry m_entry;
};
