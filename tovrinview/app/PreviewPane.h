// The preview of the selected entry under the main window's "File info" and
// "Actions" boxes. Entries are decoded on worker threads, read through the
// window's own open bundle: a newer entry starts at once and abandons the
// one being decoded at its next step (every few rows of a picture), and
// only the newest entry's preview is ever shown. The last few previews are
// kept, so stepping back shows them at once.
#pragma once

#include "Bundle.h"
#include "OpenBundle.h"
#include "Preview.h"

#include <QFrame>
#include <QImage>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;

class PreviewPane : public QFrame {
    Q_OBJECT
public:
    explicit PreviewPane(QWidget *parent = nullptr);
    ~PreviewPane() override;

    // Shows `entry` of `bundle` once it is decoded, read from the file the
    // bundle has open (the same bytes the window's actions read).
    void showEntry(const tv::OpenBundle &bundle, const tv::BundleEntry &entry);
    // Shows nothing and forgets the kept previews (the bundle was closed,
    // opened again or changed).
    void clear();

    // The entry whose preview is shown, or was last asked for: a decode is
    // still running while they differ.
    bool isShowingNewest() const { return m_shownRequest == m_newestRequest; }

signals:
    // The newest entry's preview is on screen.
    void previewShown();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Key {
        std::shared_ptr<const tv::BundleFile> file;
        // The open file as it was when asked: bytes written into it since
        // make a kept preview stale.
        tv::FileStamp stamp;
        tv::EntryRecord record;
        std::string name;
        tv::PreviewBox box;
        bool operator==(const Key &other) const
        {
            return file == other.file && stamp == other.stamp && record == other.record && name == other.name &&
                   box.width == other.box.width && box.height == other.box.height;
        }
    };
    using Result = std::shared_ptr<const tv::EntryPreview>;

    void showEntry(const std::shared_ptr<const tv::BundleFile> &file, const tv::BundleEntry &entry);
    void start(std::uint64_t request, const Key &key);
    void finished(std::uint64_t request, const Key &key, const Result &result);
    void display(const Result &result);
    void showPicture();
    tv::PreviewBox pictureBox() const;

    QLabel *m_picture;
    QPlainTextEdit *m_text;
    QLabel *m_caption;
    QThreadPool m_pool;
    std::shared_ptr<std::atomic<std::uint64_t>> m_newest = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t m_newestRequest = 0;
    std::uint64_t m_shownRequest = 0;
    // The request clear() last took; previews asked for before it are not kept.
    std::uint64_t m_clearedAt = 0;
    // Newest first.
    std::list<std::pair<Key, Result>> m_kept;
    Result m_shown;
    // The shown picture before it is fitted to the pane's present size.
    QImage m_shownImage;
    // What a hidden pane was asked for, shown once the pane is.
    std::shared_ptr<const tv::BundleFile> m_hiddenFile;
    std::optional<tv::BundleEntry> m_hiddenEntry;
};
