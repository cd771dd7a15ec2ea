#include "ImageViewer.h"

#include "BitmapDecoder.h"
#include "Bundle.h"
#include "CodePage.h"
#include "Dialogs.h"
#include "FileMenu.h"
#include "Errors.h"
#include "GeneralErrorHandler.h"

#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace {

// Our decoder's pixels (blue, green, red, alpha; top row first) as a
// picture that owns a copy of them. Sizes are bounded by the decoder.
QImage toImage(const tv::DecodedImage &decoded)
{
    if (decoded.width <= 0 || decoded.height <= 0)
        return {};
    const std::size_t rowBytes = std::size_t(decoded.width) * 4;
    if (decoded.pixels.size() / rowBytes < std::size_t(decoded.height))
        throw tv::FormatError("Not a valid bitmap: fewer pixels than its size needs");

    QImage image(decoded.width, decoded.height, QImage::Format_ARGB32);
    if (image.isNull())
        throw tv::FormatError("Not enough memory to show a picture of " + std::to_string(decoded.width) + " x " +
                              std::to_string(decoded.height) + " pixels");
    for (int y = 0; y < decoded.height; ++y) {
        const std::uint8_t *src = decoded.pixels.data() + std::size_t(y) * rowBytes;
        if constexpr (std::endian::native == std::endian::little) {
            // ARGB32 keeps each pixel as a native 32-bit 0xAARRGGBB: in
            // memory that is blue, green, red, alpha already.
            std::memcpy(image.scanLine(y), src, rowBytes);
        } else {
            auto *dst = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < decoded.width; ++x, src += 4)
                dst[x] = qRgba(src[2], src[1], src[0], src[3]);
        }
    }
    return image;
}

} // namespace

// ---- Image1 ---------------------------------------------------------------------

TImage::TImage(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("Image1")); }

void TImage::setPicture(QImage picture)
{
    m_picture = std::move(picture);
    update();
}

void TImage::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
}

void TImage::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    emit doubleClicked();
}

// ---- the window -------------------------------------------------------------------

TImageForm::TImageForm(EntryWindowHost *windowHost, QWidget *parent) : QDialog(parent), MainForm(windowHost)
{
    setObjectName(QStringLiteral("ImageForm"));
    setWindowTitle(QStringLiteral("Image viewer"));

    const FileMenu menu = buildFileMenu(
        *this, QStringLiteral("Save &as BMP..."), QStringLiteral("SaveasBMP1"),
        [this] { return host() ? &host()->dialogs() : nullptr; }, [this] { SaveasBMP1Click(); },
        [this] { Exit1Click(); });
    MainMenu1 = menu.bar;
    File1 = menu.file;
    SaveasBMP1 = menu.saveAs;
    Exit1 = menu.exit;

    Image1 = new TImage(this);
    connect(Image1, &TImage::doubleClicked, this, [this] { Exit1Click(); });

    // The design size: a 640 x 480 picture area.
    setImageSize(640, 480);
    setOuterSize(640 + 8, 480 + 46);
}

void TImageForm::setOuterSize(int width, int height)
{
    Width = width;
    Height = height;
    applySize();
}

void TImageForm::setImageSize(int width, int height) { Image1->setFixedSize(std::max(0, width), std::max(0, height)); }

void TImageForm::applySize()
{
    const int menuHeight = MainMenu1->sizeHint().height();
    const int areaWidth = std::max(0, Width - 8);
    const int areaHeight = std::max(0, Height - 46);
    // A picture narrower than the menu bar still gets a window the menu fits
    // in (a window manager would widen it anyway); the picture keeps its
    // place at the top-left.
    const int clientWidth = std::max(areaWidth, MainMenu1->sizeHint().width());
    MainMenu1->setGeometry(0, 0, clientWidth, menuHeight);
    Image1->move(0, menuHeight);
    setFixedSize(clientWidth, menuHeight + areaHeight);
}

void TImageForm::LoadPicture(const tv::BmpStream &stream, ShownEntry entry)
{
    QImage image = toImage(tv::decodeBmp(stream));
    m_bytes = stream;
    m_entry = std::move(entry);
    Image1->setPicture(std::move(image));
}

int TImageForm::ShowModal() { return exec(); }

void TImageForm::FormShow()
{
    // Centred by the outer size the callers set; C++ division truncates
    // toward zero, so a window larger than the screen gets a negative top or
    // left.
    const QScreen *s = screen();
    if (!s)
        return;
    const QSize screenSize = s->geometry().size();
    const int top = (screenSize.height() - Height) / 2;
    const int left = (screenSize.width() - Width) / 2;
    move(left, top);
}

void TImageForm::FormKeyPress(QChar key)
{
    if (key == QChar(13) || key == QChar(27) || key == QChar(32))
        close();
}

void TImageForm::Exit1Click() { close(); }

void TImageForm::SaveasBMP1Click()
{
    if (!host())
        return;
    FileDialogState &dialog = host()->saveDialog();
    // Filter and default extension stay as the last save command left them.
    dialog.FileName = QString::fromStdString(tv::displayName(tv::suggestedBmpName(m_entry.name)));
    if (!executeSaveDialog(host()->dialogs(), this, dialog))
        return;
    // The bytes that were shown, unchanged: the picture's own pixel format.
    tv::writeOutputFile(QFile::encodeName(dialog.FileName).toStdString(), m_bytes);
}

void TImageForm::showEvent(QShowEvent *event)
{
    // The menu bar's height can change once the style has polished it.
    applySize();
    QDialog::showEvent(event);
    FormShow();
}

void TImageForm::keyPressEvent(QKeyEvent *event)
{
    // Every key goes to FormKeyPress, so Esc closes the window through it
    // like Enter and Space, never through the dialog's own handling.
    QChar key;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = QChar(13);
        break;
    case Qt::Key_Escape:
        key = QChar(27);
        break;
    case Qt::Key_Space:
        key = QChar(32);
        break;
    default:
        if (!event->text().isEmpty())
            key = event->text().at(0);
    }
    event->accept();
    if (!key.isNull())
        FormKeyPress(key);
}

void TImageForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    Exit1Click();
}
