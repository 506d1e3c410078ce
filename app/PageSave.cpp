// SPDX-License-Identifier: MIT
#include "PageSave.h"

#include <QXmlStreamWriter>

namespace {

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString number(float value)
{
    return value < 0 ? QString() : QString::number(value, 'f', 4);
}

std::string csvBytes(const PageSheet &sheet)
{
    QString text =
        QStringLiteral("value,unit,place_row,digits,suzhou,confidence,status,x,y,width,height\r\n");
    for (const PageRow &row : sheet.rows) {
        const QStringList fields{row.value,
                                 row.unit,
                                 row.placeRow,
                                 row.digits,
                                 row.suzhou(),
                                 number(row.confidence),
                                 PageRowStatusName(row),
                                 QString::number(row.box.x()),
                                 QString::number(row.box.y()),
                                 QString::number(row.box.width()),
                                 QString::number(row.box.height())};
        QStringList quoted;
        for (const QString &field : fields)
            quoted.append(csvField(field));
        text += quoted.join(u',') + QStringLiteral("\r\n");
    }
    return "\xEF\xBB\xBF" + text.toStdString();
}

QString points(const QRect &box)
{
    const int right = box.x() + box.width();
    const int bottom = box.y() + box.height();
    return QStringLiteral("%1,%2 %3,%2 %3,%4 %1,%4")
        .arg(box.x())
        .arg(box.y())
        .arg(right)
        .arg(bottom);
}

void textLine(QXmlStreamWriter &xml, const QString &id, const QRect &box, const QString &text,
              float confidence)
{
    xml.writeStartElement(QStringLiteral("TextLine"));
    xml.writeAttribute(QStringLiteral("id"), id);
    xml.writeEmptyElement(QStringLiteral("Coords"));
    xml.writeAttribute(QStringLiteral("points"), points(box));
    xml.writeStartElement(QStringLiteral("TextEquiv"));
    if (confidence >= 0)
        xml.writeAttribute(QStringLiteral("conf"), number(confidence));
    xml.writeTextElement(QStringLiteral("Unicode"), text);
    xml.writeEndElement();
    xml.writeEndElement();
}

std::string xmlBytes(const PageSheet &sheet)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    const QString ns =
        QStringLiteral("http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15");
    xml.writeDefaultNamespace(ns);
    xml.writeStartElement(ns, QStringLiteral("PcGts"));
    xml.writeStartElement(QStringLiteral("Metadata"));
    xml.writeTextElement(QStringLiteral("Creator"), QStringLiteral("Quenzar"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("Page"));
    xml.writeAttribute(QStringLiteral("imageFilename"), sheet.imageName);
    xml.writeAttribute(QStringLiteral("imageWidth"), QString::number(sheet.width));
    xml.writeAttribute(QStringLiteral("imageHeight"), QString::number(sheet.height));
    int n = 0;
    for (const PageRow &row : sheet.rows) {
        const QString id = QStringLiteral("a%1").arg(++n);
        QRect whole = row.box;
        if (row.placeBox)
            whole = whole.united(*row.placeBox);
        xml.writeStartElement(QStringLiteral("TextRegion"));
        xml.writeAttribute(QStringLiteral("id"), id);
        xml.writeAttribute(QStringLiteral("custom"),
                           QStringLiteral("amount {value:%1; unit:%2; status:%3;}")
                               .arg(row.value, row.unit, PageRowStatusName(row)));
        xml.writeEmptyElement(QStringLiteral("Coords"));
        xml.writeAttribute(QStringLiteral("points"), points(whole));
        textLine(xml, id + QStringLiteral("d"), row.box, row.suzhouDigits(), row.confidence);
        if (row.placeBox || !row.placeRow.isEmpty())
            textLine(xml, id + QStringLiteral("p"), row.placeBox.value_or(row.box), row.placeRow,
                     -1);
        xml.writeStartElement(QStringLiteral("TextEquiv"));
        xml.writeTextElement(QStringLiteral("Unicode"), row.suzhou());
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes.toStdString();
}

} // namespace

PageFileKind PageFileKindOf(const QString &path)
{
    return path.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive) ? PageFileKind::PageXml
                                                                      : PageFileKind::Csv;
}

QString PageRowStatusName(const PageRow &row)
{
    switch (row.status) {
    case PageRow::Status::Corrected:
        return QStringLiteral("corrected");
    case PageRow::Status::Added:
        return QStringLiteral("added");
    case PageRow::Status::Read:
        break;
    }
    return row.doubtful() ? QStringLiteral("doubtful") : QStringLiteral("read");
}

std::string PageFileBytes(PageFileKind kind, const PageSheet &sheet)
{
    return kind == PageFileKind::PageXml ? xmlBytes(sheet) : csvBytes(sheet);
}
