// The preview of the selected entry under the main window's "File info" and
// "Actions" boxes. Entries are decoded on worker threads: a newer entry
// abandons the one being decoded at its next step, and only the newest
// entry's preview is ever shown. The last few previews are kept,
// so stepping back shows them at once.
#pragma once

#include "Bundle.h"
#include "Preview.h"

#include <QFrame>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QThreadPool>
#include <QTimer>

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

    // Shows `entry` of the bundle at `bundlePath` once it is decoded.
    void showEntry(const QString &bundlePath, const tv::BundleEntry &entry);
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
        std::string bundle;
        tv::TFileHeader record;
        std::string name;
        tv::PreviewBox box;
        bool operator==(const Key &other) const
        {
            return bundle == other.bundle && record == other.record && name == other.name &&
                   box.width == other.box.width && box.height == other.box.height;
        }
    };
    using Result = std::shared_ptr<const tv::EntryPreview>;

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
    // While the selection moves faster than kWalkGap (a held arrow key), no
    // decode starts: the entry that is still selected once it rests is.
    QElapsedTimer m_sinceLastAsk;
    QTimer m_restTimer;
    Key m_waiting;
    // What a hidden pane was asked for, shown once the pane is.
    QString m_hiddenBundle;
    std::optional<tv::BundleEntry> m_hiddenEntry;
};
