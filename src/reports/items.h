#pragma once
// Shorthand for writing templates as tables of items.
#include "report/reportdef.h"

#include <functional>

namespace reports::items {

using report::Font;
using report::Item;
using report::ItemKind;

inline Font arial(double pt, bool bold = false, bool italic = false) { return {QStringLiteral("Arial"), pt, bold, italic}; }
inline Font bold(double pt) { return arial(pt, true); }
inline Font italic(double pt) { return arial(pt, false, true); }

inline Item label(const char* name, const QString& caption, double l, double t, double w, double h, Font f)
{
    Item i;
    i.name = QString::fromLatin1(name);
    i.kind = ItemKind::Label;
    i.box = {l, t, w, h};
    i.font = f;
    i.caption = caption;
    return i;
}

inline Item text(const char* name, const QString& dataSet, const QString& field, double l, double t, double w, double h, Font f,
                 bool transparent = false)
{
    Item i;
    i.name = QString::fromLatin1(name);
    i.kind = ItemKind::DBText;
    i.box = {l, t, w, h};
    i.font = f;
    i.dataSet = dataSet;
    i.field = field;
    i.transparent = transparent;
    return i;
}

inline Item rich(const char* name, const QString& dataSet, const QString& field, double l, double t, double w, double h, Font f)
{
    Item i = text(name, dataSet, field, l, t, w, h, f);
    i.kind = ItemKind::DBRichText;
    return i;
}

inline Item sysData(const char* name, double l, double t, double w, double h, Font f)
{
    Item i;
    i.name = QString::fromLatin1(name);
    i.kind = ItemKind::SysData;
    i.box = {l, t, w, h};
    i.font = f;
    return i;
}

inline Item rectangle(const char* name, double l, double t, double w, double h, int pen)
{
    Item i;
    i.name = QString::fromLatin1(name);
    i.kind = ItemKind::Rectangle;
    i.box = {l, t, w, h};
    i.penWidth = pen;
    return i;
}

// A horizontal rule drawn at `at` from x = from to x = to (its box centred on the line).
inline Item rule(const char* name, double at, double from, double to, bool dotted = false)
{
    Item i;
    i.name = QString::fromLatin1(name);
    i.kind = ItemKind::HLine;
    i.box = {from, at - 0.5, to - from, 1.0};
    i.dotted = dotted;
    return i;
}

// A card printed twice side by side on one title band, one copy for the file and one to go with
// the document: `copy(second)` gives each copy's items where the first one stands, and the
// second is drawn 95.25 mm to the right of it.
inline report::ReportDef twoCopyCard(const char* name, const std::function<QVector<Item>(bool second)>& copy)
{
    QVector<Item> right = copy(true);
    for (Item& i : right)
        i.box.translate(95.25, 0);
    report::ReportDef d;
    d.name = QString::fromLatin1(name);
    d.orientation = report::Orientation::Portrait;
    d.bands = {report::Band{QStringLiteral("QRBand1"), report::BandKind::Title, 134.1, copy(false) + right}};
    return d;
}

} // namespace reports::items
