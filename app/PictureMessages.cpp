// SPDX-License-Identifier: MIT
#include "PictureMessages.h"

#include <cstring>

using quenzar::recognition::PictureFault;
using quenzar::recognition::RecognitionError;

namespace {

// Turns picture faults and doubtful lines into messages. A fault is mapped to its code, the code
// is looked up in a constant table, and the fields of the wording found are replaced with the
// error's values. A fault with no table entry falls back to the error's own text, so a refusal is
// still explained. Nothing here keeps state between calls.
struct Wording
{
    const char *code;
    const char16_t *text;
};

// One wording for each code of quenzar::recognition::PictureFaultCode().
constexpr Wording Wordings[] = {
    {"picture-cannot-open", u"無法開啟這個檔案：「{detail}」。"},
    {"picture-empty", u"檔案是空的。"},
    {"picture-file-too-large", u"檔案大於 {fileLimit}，不予讀取。"},
    {"picture-not-a-picture", u"不是可讀取的圖片：只讀取 PNG、JPEG、WebP 與 TIFF 檔案。"},
    {"picture-damaged", u"{format} 圖片已損壞或不完整：「{detail}」。"},
    {"picture-unsupported", u"不支援這種 {format} 圖片：「{detail}」。"},
    {"picture-too-many-pixels", u"圖片為 {width} × {height} 像素，超過可讀取的 {limit} 像素。"},
    {"picture-too-much-work", u"這張 {format} 圖片解碼所需的工作遠多於任何真實的圖片，不予讀取。"},
    {"picture-no-pixels", u"圖片沒有任何像素。"},
    {"picture-no-numeral", u"圖片中找不到花碼。"},
    {"picture-not-enough-memory", u"記憶體不足，無法讀取這張圖片。"},
    {"picture-model-unavailable", u"無法載入辨識模型：「{detail}」。"},
};

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

QString PastedPictureName()
{
    return QStringLiteral("貼上的圖片");
}

QString PictureFaultWording(PictureFault fault)
{
    const char *const code = quenzar::recognition::PictureFaultCode(fault);
    // Codes are compared as text, so an entry whose code is misspelt is simply not found, and the
    // result is the empty string that PictureRefusal() tests for.
    for (const Wording &wording : Wordings) {
        if (code && std::strcmp(code, wording.code) == 0)
            return QString::fromUtf16(wording.text);
    }
    return {};
}

QString PictureRefusal(const QString &name, const RecognitionError &error)
{
    QString text = PictureFaultWording(error.fault());
    if (text.isEmpty()) {
        text = fromUtf8(error.what());
    } else {
        // The English detail goes in last, so that nothing in it is taken for a field.
        text.replace(QStringLiteral("{width}"), QString::number(error.width()))
            .replace(QStringLiteral("{height}"), QString::number(error.height()))
            .replace(QStringLiteral("{limit}"),
                     fromUtf8(quenzar::recognition::GroupedNumber(
                         std::uint64_t(quenzar::recognition::MaxImagePixels))))
            .replace(QStringLiteral("{fileLimit}"),
                     QString::number(quenzar::recognition::MaxImageFileBytes >> 20) +
                         QStringLiteral(" MiB"))
            .replace(QStringLiteral("{format}"), fromUtf8(error.format()))
            .replace(QStringLiteral("{detail}"), fromUtf8(error.detail()));
    }
    return name + u'：' + text;
}

QString PictureOutOfMemory(const QString &name)
{
    return PictureRefusal(name, RecognitionError(PictureFault::NotEnoughMemory));
}

QString LineDoubtWording(int glyphCount, int missingAt)
{
    // A negative position, or one beyond the last digit, names no place, so only the general doubt
    // is told.
    if (missingAt < 0 || missingAt > glyphCount)
        return QStringLiteral("整行需要核對：或有字讀錯、漏讀");
    // The position counts the digits before the gap. With 5 digits, 0 is before the first, 5 is
    // after the last, and 3 falls between digits 3 and 4.
    if (missingAt == 0)
        return QStringLiteral("整行需要核對：第 1 字之前或漏讀一字");
    if (missingAt == glyphCount)
        return QStringLiteral("整行需要核對：第 %1 字之後或漏讀一字").arg(glyphCount);
    return QStringLiteral("整行需要核對：第 %1 與第 %2 字之間或漏讀一字")
        .arg(missingAt)
        .arg(missingAt + 1);
}
