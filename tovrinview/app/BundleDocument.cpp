#include "BundleDocument.h"

#include "EntryPattern.h"

#include <QFile>

#include <algorithm>

void BundleDocument::open(const QString &path)
{
    // A new bundle is shown whole, nothing selected.
    clearFilter();
    m_selected = -1;
    m_complete = false;
    m_layout = tv::LabLayout::newer;
    m_bundle.close();
    m_path = path;
    try {
        m_bundle.open(QFile::encodeName(path).toStdString());
    } catch (const tv::NotABundleError &) {
        throw;
    } catch (...) {
        // The entries read before the failure stay usable.
        if (m_bundle.isOpen())
            m_header = m_bundle.header();
        throw;
    }
    m_header = m_bundle.header();
    m_layout = m_bundle.layout();
    m_complete = true;
}

void BundleDocument::close()
{
    m_bundle.close();
    m_complete = false;
}

BundleDocument::FilterChange BundleDocument::setFilter(const QString &text)
{
    FilterChange change;
    const bool wasFiltered = m_filtered;
    if (text.isEmpty() && !wasFiltered)
        return change;
    // The selection a filter that showed nothing has hidden comes back.
    const int selected = m_selected >= 0 ? m_selected : m_hiddenSelection;
    std::vector<int> rows;
    if (!text.isEmpty()) {
        const tv::EntryPattern pattern = tv::EntryPattern::containing(text.toStdString());
        const std::vector<tv::BundleEntry> &all = entries();
        // A letter typed at the end can only narrow what is shown (unless
        // it closes a "[" set), so only the shown entries are looked at.
        const bool narrowing = wasFiltered && text.startsWith(m_filterText) && !m_filterText.contains(u'[');
        if (narrowing) {
            for (const int i : m_shown)
                if (pattern.matches(all[std::size_t(i)].name))
                    rows.push_back(i);
        } else {
            for (int i = 0; i < entryCount(); ++i)
                if (pattern.matches(all[std::size_t(i)].name))
                    rows.push_back(i);
        }
    }
    m_filterText = text;
    // One more letter often leaves the same entries: nothing changes.
    if (wasFiltered && !text.isEmpty() && rows == m_shown)
        return change;
    m_filtered = !text.isEmpty();
    m_shown = std::move(rows);
    change.shown = true;
    // Nothing was selected (an open that failed part-way): nothing is now.
    if (selected < 0)
        return change;
    change.carried = true;
    int now = selected;
    if (m_filtered && !std::binary_search(m_shown.begin(), m_shown.end(), selected))
        now = m_shown.empty() ? -1 : m_shown.front();
    m_selected = now;
    m_hiddenSelection = now < 0 ? selected : -1;
    change.moved = now >= 0 && now != selected;
    return change;
}

void BundleDocument::clearFilter()
{
    m_filterText.clear();
    m_filtered = false;
    m_shown.clear();
    m_hiddenSelection = -1;
}

void BundleDocument::select(int entry) { m_selected = entry >= 0 && entry < entryCount() ? entry : -1; }

const tv::BundleEntry *BundleDocument::selectedEntry() const
{
    return m_selected < 0 ? nullptr : &entries()[std::size_t(m_selected)];
}
