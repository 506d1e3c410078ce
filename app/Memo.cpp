// SPDX-License-Identifier: MIT
#include "Memo.h"

#include <QMimeData>
#include <QTextCursor>

QMimeData *Memo::createMimeDataFromSelection() const
{
    QString text = textCursor().selectedText();
    for (QChar &unit : text) {
        if (unit == QChar::ParagraphSeparator || unit == QChar::LineSeparator)
            unit = u'\n';
    }
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}
