// The main window's list of entries. A bundle can hold a hundred thousand
// entries and the filter changes what is shown at every key press, so the
// list is a view over the names rather than one item object per entry:
// showing other rows costs a model reset, not rebuilding every item.
#pragma once

#include <QListView>
#include <QStringList>

#include <vector>

class EntryListModel;

class EntryList : public QListView {
    Q_OBJECT

public:
    explicit EntryList(QWidget *parent = nullptr);

    // Every entry's shown name, in entry order; shows them all.
    void setNames(const QStringList &names);
    void clear();

    // Shows only the given entries (indexes into the names, ascending), or
    // every entry again.
    void showOnly(std::vector<int> entries);
    void showAll();
    bool isNarrowed() const;
    // The entries shown while narrowed.
    const std::vector<int> &shownEntries() const;

    // Rows are positions in what is shown; entries are indexes into the names.
    int count() const;
    int entryOfRow(int row) const;
    int rowOfEntry(int entry) const;
    QString itemText(int row) const;
    QString entryText(int entry) const;

    int currentRow() const;
    // Makes `row` current and its only selected row; -1 selects nothing.
    void setCurrentRow(int row);
    bool isRowSelected(int row) const;
    void scrollToRow(int row);
    QRect visualRowRect(int row) const;

signals:
    // Whenever the selection changes, by mouse, keyboard or code.
    void itemSelectionChanged();

private:
    EntryListModel *m_model;
};
