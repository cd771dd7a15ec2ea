#include "EntryList.h"

#include <QAbstractListModel>
#include <QItemSelectionModel>

#include <algorithm>

class EntryListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        if (parent.isValid())
            return 0;
        return m_narrowed ? int(m_shown.size()) : int(m_names.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        const int entry = entryOfRow(index.row());
        return entry < 0 ? QVariant() : QVariant(m_names[entry]);
    }

    int entryOfRow(int row) const
    {
        if (row < 0 || row >= rowCount())
            return -1;
        return m_narrowed ? m_shown[std::size_t(row)] : row;
    }

    int rowOfEntry(int entry) const
    {
        if (!m_narrowed)
            return entry >= 0 && entry < int(m_names.size()) ? entry : -1;
        const auto it = std::lower_bound(m_shown.begin(), m_shown.end(), entry);
        return it != m_shown.end() && *it == entry ? int(it - m_shown.begin()) : -1;
    }

    void reset(const QStringList &names, bool narrowed, std::vector<int> shown)
    {
        beginResetModel();
        m_names = names;
        m_narrowed = narrowed;
        m_shown = std::move(shown);
        endResetModel();
    }

    const QStringList &names() const { return m_names; }
    bool narrowed() const { return m_narrowed; }
    const std::vector<int> &shown() const { return m_shown; }

private:
    QStringList m_names;
    bool m_narrowed = false;
    std::vector<int> m_shown;
};

EntryList::EntryList(QWidget *parent) : QListView(parent), m_model(new EntryListModel(this))
{
    setModel(m_model);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit itemSelectionChanged(); });
}

void EntryList::setNames(const QStringList &names) { m_model->reset(names, false, {}); }

void EntryList::clear() { m_model->reset({}, false, {}); }

void EntryList::showOnly(std::vector<int> entries) { m_model->reset(m_model->names(), true, std::move(entries)); }

void EntryList::showAll() { m_model->reset(m_model->names(), false, {}); }

bool EntryList::isNarrowed() const { return m_model->narrowed(); }

const std::vector<int> &EntryList::shownEntries() const { return m_model->shown(); }

int EntryList::count() const { return m_model->rowCount(); }

int EntryList::entryOfRow(int row) const { return m_model->entryOfRow(row); }

int EntryList::rowOfEntry(int entry) const { return m_model->rowOfEntry(entry); }

QString EntryList::itemText(int row) const { return entryText(entryOfRow(row)); }

QString EntryList::entryText(int entry) const
{
    return entry >= 0 && entry < m_model->names().size() ? m_model->names()[entry] : QString();
}

int EntryList::currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

void EntryList::setCurrentRow(int row)
{
    // As a single-selection list widget does: the current row is the one
    // selected row, and an invalid row clears both.
    selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

bool EntryList::isRowSelected(int row) const
{
    return row >= 0 && row < count() && selectionModel()->isSelected(m_model->index(row, 0));
}

void EntryList::scrollToRow(int row)
{
    if (row >= 0 && row < count())
        scrollTo(m_model->index(row, 0));
}

QRect EntryList::visualRowRect(int row) const { return visualRect(m_model->index(row, 0)); }
