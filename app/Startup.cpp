// SPDX-License-Identifier: MIT
#include "Startup.h"

#include "Main.h"
#include "Memo.h"
#include "model/Recognizer.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

namespace Startup {

namespace {

// Only the environment is looked at and no connection is tried; a variable set to an empty string
// counts as unset. QT_QPA_PLATFORM is enough by itself, since a platform such as offscreen needs
// no display server.
bool hasDisplay()
{
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char *value = std::getenv(name); value && *value)
            return true;
    return false;
}

/// The words of the file dialog's kinds of file, which qtbase_zh_TW lacks; every other text
/// falls through to the translations installed before.
class FileKindTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // A null string tells Qt to ask the next translator, so texts of other contexts pass
        // through untouched.
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 || !sourceText)
            return {};
        static const struct
        {
            const char *english;
            const char16_t *chinese;
        } words[] = {{"Folder", u"資料夾"},   {"File Folder", u"資料夾"}, {"File", u"檔案"},
                     {"%1 File", u"%1 檔案"}, {"Drive", u"磁碟機"},       {"Unknown", u"未知"}};
        for (const auto &word : words)
            if (qstrcmp(sourceText, word.english) == 0)
                return QString::fromUtf16(word.chinese);
        return {};
    }

    // No file is loaded into this translator, so the base class would report it empty, and
    // installTranslator() would then return false and send no language change event.
    bool isEmpty() const override { return false; }
};

} // namespace

QStringList PictureArguments(const QStringList &arguments)
{
    // Qt's options that take the next word, which is theirs and no picture.
    static const QStringList withValue{
        QStringLiteral("-platform"),        QStringLiteral("-platformpluginpath"),
        QStringLiteral("-platformtheme"),   QStringLiteral("-plugin"),
        QStringLiteral("-qwindowgeometry"), QStringLiteral("-qwindowtitle"),
        QStringLiteral("-qwindowicon"),     QStringLiteral("-style"),
        QStringLiteral("-stylesheet"),      QStringLiteral("-session"),
        QStringLiteral("-display"),         QStringLiteral("-geometry"),
        QStringLiteral("-title"),           QStringLiteral("-name"),
        QStringLiteral("-qmljsdebugger")};
    QStringList pictures;
    bool options = true;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (options && argument == QStringLiteral("--")) {
            options = false;
        } else if (options && argument.startsWith(u'-') && argument.size() > 1) {
            // Both spellings are compared as one: "--style=fusion" becomes "-style". Its value is
            // in the same word, so the next word is not skipped.
            QString name = argument.section(u'=', 0, 0);
            if (name.startsWith(QStringLiteral("--")))
                name.remove(0, 1);
            if (withValue.contains(name) && !argument.contains(u'='))
                ++i;
        } else {
            pictures.append(argument);
        }
    }
    return pictures;
}

// Fixed whatever the system's locale is; Run() makes it the default, which SaveDialog::DateText()
// uses for its dates.
QLocale WindowLocale()
{
    return QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);
}

int PictureAllocationLimit()
{
    constexpr std::int64_t MiB = std::int64_t{1} << 20;
    // Allows 8 bytes a pixel and rounds up to whole MiB, the unit setAllocationLimit() takes: one
    // byte over 1 MiB gives 2.
    return int((quenzar::recognition::MaxImagePixels * 8 + MiB - 1) / MiB);
}

QString QtTranslationsFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

// Needs the application object, which owns the translators. It may be called again: the earlier
// pair is removed first, so a failed load leaves neither in place.
bool InstallQtTranslation(const QString &folder)
{
    // QPointer turns null when the application deletes its children, so a later call never touches
    // a dead translator.
    static QPointer<QTranslator> installed;
    static QPointer<QTranslator> fileKinds;
    for (QPointer<QTranslator> *old : {&installed, &fileKinds}) {
        if (*old) {
            QCoreApplication::removeTranslator(*old);
            delete old->data();
        }
    }
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_TW"), folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    // Qt asks the translator installed last first, so this one must follow the qtbase one to
    // answer before it.
    fileKinds = new FileKindTranslator(QCoreApplication::instance());
    QCoreApplication::installTranslator(fileKinds);
    return true;
}

int Run(int argc, char *argv[])
{
    char fallbackName[] = "quenzar";
    char *name = argc > 0 && argv[0] ? argv[0] : fallbackName;
    // Checked before QApplication is made, because Qt aborts the process when it can't start a
    // platform plugin.
    if (!hasDisplay()) {
        std::fprintf(stderr,
                     "quenzar: no display to show the window on; "
                     "start it under Xvfb with: xvfb-run -a %s\n",
                     name);
        return 1;
    }
    // Qt sees the program name alone, so argv stays whole for the loop below. QApplication keeps
    // references to both variables, so they must outlive it.
    int qtArgc = 1;
    char *qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    QLocale::setDefault(WindowLocale());
    QImageReader::setAllocationLimit(PictureAllocationLimit());
    // Wayland shells match the window to its desktop entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUENZAR_APP_ID));
    InstallQtTranslation(QtTranslationsFolder());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quenzar.xpm")));
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Declared after the application, so it is destroyed before it, as widgets must be.
    TMain_Frm window;
    window.show();
    window.openPictures(PictureArguments(arguments));
    QApplication::exec();
    // However many lines the memo holds, the process ends at once.
    if (auto *memo = window.findChild<Memo *>())
        memo->leaveTextToTheSystem();
    return 0;
}

} // namespace Startup
