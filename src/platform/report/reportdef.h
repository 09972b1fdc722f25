#pragma once
// A banded report as data: page set-up, bands with fixed heights, and items placed in
// millimetres from their band's top-left corner.
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

namespace report {

struct Font {
    QString family = QStringLiteral("Arial");
    double pointSize = 10;
    bool bold = false;
    bool italic = false;
    bool operator==(const Font&) const = default;
};

enum class ItemKind { Label, DBText, DBRichText, SysData, Rectangle, HLine, Bar };
enum class BandKind { Title, ColumnHeader, Detail };
enum class Orientation { Portrait, Landscape };

struct Item {
    QString name;
    ItemKind kind = ItemKind::Label;
    QRectF box;  // mm from the band's top-left corner; a rule is drawn at half its height
    Font font;
    QString caption;  // static text; of a system item, a text around its page number (%1), if any
    QString dataSet;  // data items: the data set named by the item
    QString field;
    bool transparent = false;
    int penWidth = 1;  // device pixels
    bool dotted = false;
    // A bar: the values of `fields` laid end to end from the box's left edge, each in its
    // colour of `fills` (0xRRGGBB), the box's width standing for the value of `scaleField`.
    QStringList fields;
    QVector<quint32> fills;
    QString scaleField;
};

struct Band {
    QString name;
    BandKind kind = BandKind::Title;
    double height = 0;  // mm
    QVector<Item> items;  // in painting order
};

struct ReportDef {
    QString name;
    Orientation orientation = Orientation::Portrait;
    double margin = 10;  // mm, all four sides
    bool printIfEmpty = true;
    QString dataSet;  // empty: no data set, the title band is printed once
    QVector<Band> bands;

    double paperWidth() const { return orientation == Orientation::Portrait ? 210 : 297; }
    double paperHeight() const { return orientation == Orientation::Portrait ? 297 : 210; }
    double printableWidth() const { return paperWidth() - 2 * margin; }
    double printableHeight() const { return paperHeight() - 2 * margin; }
    const Band* band(BandKind kind) const
    {
        for (const Band& b : bands)
            if (b.kind == kind)
                return &b;
        return nullptr;
    }
};

} // namespace report
