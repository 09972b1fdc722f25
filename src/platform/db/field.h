#pragma once
#include <QDate>
#include <QString>
#include <QVariant>

namespace db {

class DataSet;

// Blob: bytes, read and written a piece at a time (Connection::readBlob, writeBlob)
enum class FieldType { Unknown, String, SmallInt, Integer, Float, Date, Memo, AutoInc, Blob };

QString fieldTypeName(FieldType type);
// Field type and size from a column's declared SQL type ("VARCHAR(10)", "SMALLINT", "DATE" ...).
FieldType fieldTypeFromDeclared(const QString& declared, bool autoIncrementKey, int* size);
// The declared SQL type that maps back to a field type and size.
QString declaredTypeOf(FieldType type, int size);

struct FieldDef {
    QString name;
    FieldType type = FieldType::Unknown;
    int size = 0;
};

// The short date format used to show and type dates; one setting for the whole program.
QString shortDateFormat();
void setShortDateFormat(const QString& format);

class Field {
public:
    Field(DataSet* owner, const FieldDef& def, int column, QString componentName);

    DataSet* dataSet() const { return m_owner; }
    const QString& fieldName() const { return m_def.name; }
    const QString& name() const { return m_name; }  // component name, e.g. T_inKontrol
    FieldType dataType() const { return m_def.type; }
    int size() const { return m_def.size; }
    int column() const { return m_column; }  // position in the stored row
    const QString& editMask() const { return m_editMask; }
    void setEditMask(const QString& mask) { m_editMask = mask; }
    bool readOnly() const { return m_readOnly || m_def.type == FieldType::AutoInc; }
    void setReadOnly(bool ro) { m_readOnly = ro; }
    int displayWidth() const;  // in characters
    bool isNumeric() const;

    bool isNull() const;
    QVariant value() const;  // QString, int, double, QDate or null
    QString asString() const;
    QString displayText() const { return asString(); }
    int asInteger() const { return value().toInt(); }
    double asFloat() const { return value().toDouble(); }
    QDate asDate() const { return value().toDate(); }

    // Setting a value needs the data set in edit or insert state; a value the field cannot
    // hold is refused with a DbError and the record keeps what it had.
    void setValue(const QVariant& v);
    void setAsString(const QString& text);
    void clear() { setValue(QVariant()); }

    // Typed value and text of a raw stored value (for rows not current, e.g. grid rows).
    QVariant valueOf(const QVariant& raw) const;
    QString textOf(const QVariant& raw) const;
    // Converts a typed value into the stored form, checking it; throws DbError.
    QVariant toRaw(const QVariant& v) const;

private:
    friend class Table;
    DataSet* m_owner;
    FieldDef m_def;
    int m_column;
    QString m_name;
    QString m_editMask;
    bool m_readOnly = false;
};

} // namespace db
