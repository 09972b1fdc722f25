#pragma once
#include "fielddatalink.h"

#include "db/lookuplink.h"

namespace ui {

// What the controls that show a looked-up value share: the record's code field feeds a lookup
// link, and the list table it is looked up in is named until the data module resolves it.
class LookupControl : public FieldControl {
public:
    const QString& listSourceName() const { return m_listSourceName; }
    void setListSourceName(const QString& n) { m_listSourceName = n; }
    void setDataSource(db::DataSource* s)
    {
        m_link.setDataSource(s);
        m_lookup.setSource(s);
    }
    void setDataField(const QString& f)
    {
        m_link.setFieldName(f);
        m_lookup.setKeyField(f);
    }
    db::DataSource* listSource() const { return m_lookup.listSource(); }
    void setListSource(db::DataSource* s) { m_lookup.setListSource(s); }
    const QString& keyField() const { return m_lookup.listKey(); }
    void setKeyField(const QString& f) { m_lookup.setListKey(f); }
    db::LookupLink& lookupLink() { return m_lookup; }

    // The list first, so that the record's code finds its row as soon as the record is bound.
    void resolve(QObject* dataModule) override
    {
        if (!m_listSourceName.isEmpty())
            setListSource(findDataSource(dataModule, m_listSourceName));
        if (!dataSourceName().isEmpty())
            setDataSource(findDataSource(dataModule, dataSourceName()));
    }

protected:
    db::LookupLink m_lookup;

private:
    QString m_listSourceName;
};

} // namespace ui
