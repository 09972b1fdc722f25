#pragma once
#include "lookupcontrol.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

namespace db {
class DataSource;
class Field;
class Table;
}

namespace ui {

// A drop-down that shows, for a code, the name of the row of a list table that has this code
// as its key, and keeps that row the list table's current row: whenever the code it holds
// changes it moves the list table there, whether the box is visible or not. Bound to a record
// (dataSource + dataField) a pick writes the code into the record; bound only to a list it just
// holds the picked key and name. The positioning is the box's db::LookupLink; the box itself only
// shows the name and lets the user pick.
class DBLookupComboBox : public QComboBox, public LookupControl {
    Q_OBJECT
    Q_PROPERTY(QString dataSourceName READ dataSourceName WRITE setDataSourceName)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
    Q_PROPERTY(QString listSourceName READ listSourceName WRITE setListSourceName)
    Q_PROPERTY(QString keyField READ keyField WRITE setKeyField)
    Q_PROPERTY(QString listField READ listField WRITE setListField)
    Q_PROPERTY(int dropDownRows READ dropDownRows WRITE setDropDownRows)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(QString text READ text)
public:
    // Milliseconds from any fixed point; replaceable so the typing pause can be tested.
    using Clock = std::function<qint64()>;
    static constexpr qint64 kSearchPauseMs = 2000;

    explicit DBLookupComboBox(QWidget* parent = nullptr);
    ~DBLookupComboBox() override;

    const QString& listField() const { return m_listField; }
    void setListField(const QString& f);

    int dropDownRows() const { return m_dropDownRows; }
    void setDropDownRows(int n);
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool ro) { m_readOnly = ro; }
    void setClock(Clock c) { m_clock = std::move(c); }

    // The code held (the record's field, or the picked key of a list-only box) and the name shown.
    QVariant keyValue() const { return m_lookup.code(); }
    QString text() const { return m_text; }
    // List-only box: holds this key as if it were picked.
    void setKeyValue(const QVariant& key);
    // Picks the entry with this key as the user does; false when refused or read-only.
    bool pick(const QVariant& key);

    void showPopup() override;
    void hidePopup() override;
    // Fills the list with the list table's entries if it does not hold them yet, the held
    // code's entry current: done when the list drops down, and when an assistive tool walks
    // the entries of the closed box.
    void loadEntries();


signals:
    void picked(const QVariant& key, const QString& text);

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    db::Table* listTable() const;
    void moved();
    void loadItems(bool quiet = false);
    void selectHeldItem();
    void watchEntrySelection();
    void entrySelected();
    int indexOfKey(const QVariant& key) const;

    QString m_listField;
    int m_dropDownRows = 7;
    bool m_readOnly = false;

    QString m_text;
    bool m_itemsValid = false;
    bool m_loadingItems = false;
    bool m_listed = false;
    QPointer<QItemSelectionModel> m_watched;

    Clock m_clock;
    QString m_search;
    qint64 m_lastKeyTime = 0;
};

} // namespace ui
