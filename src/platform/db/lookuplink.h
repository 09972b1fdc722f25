#pragma once
#include "datasource.h"
#include "dataset.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>

namespace db {

class Table;

// A data link whose notifications go to callbacks: what a control, a lookup or a report hangs
// on a data source without a class of its own. Unset callbacks are skipped.
class CallbackLink : public DataLink {
public:
    std::function<void(bool active)> onActiveChanged;
    std::function<void()> onStateChanged;
    std::function<void()> onDataSetChanged;
    std::function<void(int distance)> onScrolled;
    std::function<void(Field* field)> onRecordChanged;
    std::function<void()> onUpdateData;  // may throw to refuse the post

protected:
    void activeChanged(bool a) override
    {
        if (onActiveChanged)
            onActiveChanged(a);
    }
    void stateChanged() override
    {
        if (onStateChanged)
            onStateChanged();
    }
    void dataSetChanged() override
    {
        if (onDataSetChanged)
            onDataSetChanged();
    }
    void scrolled(int d) override
    {
        if (onScrolled)
            onScrolled(d);
    }
    void recordChanged(Field* f) override
    {
        if (onRecordChanged)
            onRecordChanged(f);
    }
    void updateData() override
    {
        if (onUpdateData)
            onUpdateData();
    }
};

// Lookup positioning: keeps a list table on the row whose list key equals the code held in a
// field (the key field) of a source's current record. Whenever that code changes (another
// record, an insert, a post, a cancel, a refresh, a pick) the list table is moved there; an
// empty code, or one no row has, moves nothing and leaves no list row; the same code is not
// looked up again. Without a source the link holds a code that its owner sets (a drop-down
// bound only to a list).
//
// A link that does not position reads its row by key and leaves the list table where it is.
class LookupLink {
public:
    LookupLink();
    ~LookupLink();
    LookupLink(const LookupLink&) = delete;
    LookupLink& operator=(const LookupLink&) = delete;

    // the record side
    DataSource* source() const { return m_record.dataSource(); }
    void setSource(DataSource* source);
    const QString& keyField() const { return m_keyField; }
    void setKeyField(const QString& name);
    // the list side
    DataSource* listSource() const { return m_list.dataSource(); }
    void setListSource(DataSource* source);
    const QString& listKey() const { return m_listKey; }
    void setListKey(const QString& name);
    bool positions() const { return m_positions; }
    void setPositions(bool on);

    // The open list table, when the list key is set; else nullptr.
    Table* listTable() const;
    // The field of the source that holds the code, while the source is open.
    Field* codeField() const;

    // The code held: the key field's value, or what was set on a link without a source.
    QVariant code() const { return m_code; }
    // Whether the code has a row in the list table.
    bool found() const;
    // The list row the link moved the list to (raw stored values); nullptr when the code is
    // empty or unknown, for a link that does not position, and once the list was changed
    // while it stood on another row.
    const Row* listRow() const;
    // The text of a field of the code's row; empty when the code has no row.
    QString displayText(const QString& listField) const;

    // A link without a source: hold this code and position on it.
    void setCode(const QVariant& code);
    // Looks the held code up again even if it did not change (a pick of the same entry makes
    // its row current again).
    void reposition();

    // The code or its row changed: what is shown of it may have to change.
    std::function<void()> onMoved;
    // The list table was opened, closed or changed (before onMoved).
    std::function<void()> onListChanged;
    // A failed read; without a handler the error propagates to whoever moved the data.
    std::function<void(const std::exception&)> onError;

    // Two codes are the same even when one side holds it as a number and the other as text.
    static bool sameCode(const QVariant& a, const QVariant& b);
    static bool isEmptyCode(const QVariant& code);

private:
    void resolveCodeField();
    void follow(bool force);
    void lookUp();
    void listChanged(bool reopened);
    void moved();

    CallbackLink m_record;
    CallbackLink m_list;
    QString m_keyField;
    Field* m_codeField = nullptr;
    QString m_listKey = QStringLiteral("Id");
    bool m_positions = true;

    QVariant m_code;
    bool m_held = false;  // m_code was looked up (an empty code counts)
    mutable bool m_found = false;
    mutable bool m_checked = true;  // m_found is known (a reading link learns it with a text)
    Row m_row;
    mutable QHash<QString, QString> m_texts;  // of a link that does not position
};

} // namespace db
