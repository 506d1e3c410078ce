// Times the range preview of the real window offscreen against the floor of handing the same
// lines to a bare QPlainTextEdit in one call, and the encoder alone against std::to_chars.
#include "Main.h"
#include "PendingEvents.h"
#include "PreviewLine.h"
#include "PreviewWriter.h"
#include "SaveDialog.h"
#include "SuzhouEncoder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Resident and peak memory of this process, in MiB.
double statusMiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::string(field).size())) / 1024.0;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int last = argc > 1 ? std::atoi(argv[1]) : 1'000'000;

    TMain_Frm window;
    window.show();
    QApplication::processEvents();
    window.findChild<QLineEdit *>("From_Eit")->setText("1");
    window.findChild<QLineEdit *>("To_Eit")->setText(QString::number(last));
    auto *memo = window.findChild<QPlainTextEdit *>("View_Meo");

    const double rssBefore = statusMiB("VmRSS:");
    PendingEvents::ResetLongestStretch();
    QElapsedTimer timer;
    timer.start();
    window.findChild<QPushButton *>("Make_Btn")->click();
    const double previewSeconds = timer.nsecsElapsed() / 1e9;
    const double stretchMs = PendingEvents::LongestStretch().count() / 1e6;
    const double rssAfter = statusMiB("VmRSS:");
    const double peak = statusMiB("VmHWM:");
    const int lines = MemoLineCount(memo);

    // The text export of that memo, through the real command, against one plain write.
    QTemporaryDir dir;
    const QString path = dir.filePath("preview.txt");
    SaveDialog::SetRunner([&](const SaveDialog &) { return std::optional<QString>(path); });
    timer.restart();
    window.findChild<QPushButton *>("Save_Btn")->click();
    const double exportSeconds = timer.nsecsElapsed() / 1e9;
    const double exportPeak = statusMiB("VmHWM:");
    QFile written(path);
    written.open(QIODevice::ReadOnly);
    const QByteArray bytes = written.readAll();
    timer.restart();
    QFile plain(dir.filePath("plain.txt"));
    plain.open(QIODevice::WriteOnly);
    plain.write(bytes);
    plain.close();
    const double plainSeconds = timer.nsecsElapsed() / 1e9;

    // The floor: the same lines, one setPlainText on a bare memo.
    std::u16string text;
    for (int n = 1; n <= last; ++n) {
        quenzar::AppendPreviewLine(text, n);
        if (n != last)
            text.push_back(u'\n');
    }
    const QString all = QString::fromStdU16String(text);
    QPlainTextEdit bare;
    bare.resize(memo->size());
    bare.show();
    QApplication::processEvents();
    timer.restart();
    bare.setPlainText(all);
    QApplication::processEvents();
    const double floorSeconds = timer.nsecsElapsed() / 1e9;

    std::printf("range preview of 1..%d, clicking Make_Btn (offscreen)\n", last);
    std::printf("  lines in the memo           %d\n", lines);
    std::printf("  wall time                   %.3f s\n", previewSeconds);
    std::printf("  per line                    %.0f ns\n", previewSeconds * 1e9 / last);
    std::printf("  longest stretch w/o events  %.1f ms\n", stretchMs);
    std::printf("  memo memory                 %.0f MiB (%.0f MiB per million lines)\n",
                rssAfter - rssBefore, (rssAfter - rssBefore) * 1e6 / last);
    std::printf("  peak memory of the process  %.0f MiB\n", peak);
    std::printf("text export of that memo, clicking Save_Btn\n");
    std::printf("  wall time                   %.3f s (%.3f of the preview's time)\n",
                exportSeconds, exportSeconds / previewSeconds);
    std::printf("  file                        %lld bytes\n", static_cast<long long>(bytes.size()));
    std::printf("  peak memory of the process  %.0f MiB\n", exportPeak);
    std::printf("  one plain QFile write       %.3f s\n", plainSeconds);
    std::printf("floor: the same lines in one setPlainText on a bare QPlainTextEdit\n");
    std::printf("  wall time                   %.3f s\n", floorSeconds);
    std::printf("  preview / floor             %.2f\n", previewSeconds / floorSeconds);

    // The encoder alone, with an empty pump, against the plain decimal text.
    const int encoded = 10'000'000;
    std::u16string buffer;
    std::size_t checksum = 0;
    timer.restart();
    for (int n = 1; n <= encoded; ++n) {
        char digits[12];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        buffer.clear();
        quenzar::AppendSuzhou(buffer, n, std::string_view(digits, std::size_t(end - digits)));
        checksum += buffer.size();
    }
    const double encoderSeconds = timer.nsecsElapsed() / 1e9;
    timer.restart();
    for (int n = 1; n <= encoded; ++n) {
        char digits[12];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        checksum += std::size_t(end - digits) + std::size_t(digits[0]);
    }
    const double toCharsSeconds = timer.nsecsElapsed() / 1e9;
    std::printf("encoder alone over 1..%d, empty pump (checksum %zu)\n", encoded, checksum);
    std::printf("  EncodeSuzhou                %.1f M numbers/s\n", encoded / encoderSeconds / 1e6);
    std::printf("  std::to_chars               %.1f M numbers/s\n", encoded / toCharsSeconds / 1e6);
    std::printf("  ratio (to_chars / encoder)  %.1f\n", encoderSeconds / toCharsSeconds);
    return 0;
}
