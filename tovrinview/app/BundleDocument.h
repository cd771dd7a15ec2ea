// The open bundle as the viewer holds it: the file and its path, the layout
// its table was read in, whether the whole table was read, the entry filter,
// the selected entry and whether an entry of it is playing. No widgets: the
// main window shows it and BundleCommands change it, so both can be tested
// without a window.
#pragma once

#include "Bundle.h"
#include "OpenBundle.h"

#include <QString>

#include <vector>

class BundleDocument {
public:
    // ---- the bundle ----------------------------------------------------------
    // Opens the bundle at `path` in place of the one open, shown whole with
    // nothing selected. Throws what tv::OpenBundle::open throws: a file that
    // is no bundle leaves nothing open; a table that failed part-way leaves
    // the bundle open with the entries read before the failure, not complete.
    void open(const QString &path);
    // Lets go of the file; the path stays.
    void close();

    const QString &path() const { return m_path; }
    // The whole entry table was read by the last open.
    bool isComplete() const { return m_complete; }
    // The layout the entry table was read in (newer until a complete open).
    tv::LabLayout layout() const { return m_layout; }
    const tv::LABHeader &header() const { return m_header; }
    const tv::OpenBundle &bundle() const { return m_bundle; }
    tv::OpenBundle &bundle() { return m_bundle; }
    // Every entry read, in table order; names are the bundle's own bytes.
    const std::vector<tv::BundleEntry> &entries() const { return m_bundle.entries(); }
    int entryCount() const { return int(m_bundle.entries().size()); }

    // ---- the entry filter ------------------------------------------------------
    // What setFilter changed.
    struct FilterChange {
        // Other entries are shown than before.
        bool shown = false;
        // An entry was selected (or hidden by the filter) before: the
        // selection was carried over to what is shown now.
        bool carried = false;
        // The selected entry is another one than before.
        bool moved = false;
    };
    // Shows only the entries whose names contain `text`, by the command
    // line's pattern rule (letter case ignored, "/" and "\" alike, "*" and
    // "?" wildcards); an empty text shows every entry again. The selected
    // entry stays selected while it is shown, else the first shown one is;
    // when none is shown, nothing is, until a filter shows the entry again.
    FilterChange setFilter(const QString &text);
    // Shows every entry again, the selection left as it is.
    void clearFilter();
    const QString &filterText() const { return m_filterText; }
    bool isFiltered() const { return m_filtered; }
    // The entries shown while filtered, ascending.
    const std::vector<int> &shownEntries() const { return m_shown; }
    int shownCount() const { return m_filtered ? int(m_shown.size()) : entryCount(); }

    // ---- the selection -----------------------------------------------------------
    // The selected entry's place in the table (whatever the filter shows),
    // or -1 when none is selected.
    int selected() const { return m_selected; }
    void select(int entry);
    const tv::BundleEntry *selectedEntry() const;

    // ---- audio ---------------------------------------------------------------------
    // An entry's sound is open in the player.
    bool isAudioOpen() const { return m_audioOpen; }
    void setAudioOpen(bool open) { m_audioOpen = open; }

private:
    tv::OpenBundle m_bundle;
    QString m_path;
    tv::LABHeader m_header;
    tv::LabLayout m_layout = tv::LabLayout::newer;
    bool m_complete = false;
    // The filter's text as last applied.
    QString m_filterText;
    bool m_filtered = false;
    std::vector<int> m_shown;
    int m_selected = -1;
    // The entry that was selected when the filter came to show no entry.
    int m_hiddenSelection = -1;
    bool m_audioOpen = false;
};
