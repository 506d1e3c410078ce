// SPDX-License-Identifier: MIT
#include "Startup.h"

#include "Main.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

namespace Startup {

namespace {

bool hasDisplay()
{
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char *value = std::getenv(name); value && *value)
            return true;
    return false;
}

} // namespace

QString QtTranslationsFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool InstallQtTranslation(const QString &folder)
{
    static QPointer<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_TW"), folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

int Run(int argc, char *argv[])
{
    char fallbackName[] = "quenzar";
    char *name = argc > 0 && argv[0] ? argv[0] : fallbackName;
    if (!hasDisplay()) {
        std::fprintf(stderr,
                     "quenzar: no display to show the window on; "
                     "start it under Xvfb with: xvfb-run -a %s\n",
                     name);
        return 1;
    }
    int qtArgc = 1;
    char *qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    // Wayland shells match the window to its desktop entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUENZAR_APP_ID));
    InstallQtTranslation(QtTranslationsFolder());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quenzar.xpm")));
    TMain_Frm window;
    window.show();
    QApplication::exec();
    return 0;
}

} // namespace Startup
