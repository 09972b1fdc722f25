#pragma once
// The cells of a table a screen reader reads: each made on first request and kept registered,
// so that the reader is handed the same cell again, until the table's rows change.
#include <QAccessible>
#include <QHash>

namespace ui {

class AccessibleCells {
public:
    AccessibleCells() = default;
    AccessibleCells(const AccessibleCells&) = delete;
    AccessibleCells& operator=(const AccessibleCells&) = delete;
    ~AccessibleCells() { forget(); }

    // The cell at row (-1: the header) and column, made by make() when there is none yet.
    template <class Make>
    QAccessibleInterface* get(int row, int column, Make make) const
    {
        const quint64 key = (quint64(quint32(row + 1)) << 32) | quint32(column);
        const auto it = m_cells.constFind(key);
        if (it != m_cells.constEnd())
            if (QAccessibleInterface* iface = QAccessible::accessibleInterface(*it))
                return iface;
        QAccessibleInterface* iface = make();
        m_cells.insert(key, QAccessible::registerAccessibleInterface(iface));
        return iface;
    }
    void forget()
    {
        for (QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
        m_cells.clear();
    }

private:
    mutable QHash<quint64, QAccessible::Id> m_cells;
};

} // namespace ui
