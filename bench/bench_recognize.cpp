// SPDX-License-Identifier: MIT
// Reads the validation lines of recognition/model/data with the recogniser and prints its figures:
// the model's load time, the time per line (preparation alone, and the whole reading), the
// resident memory, and the character error rate and sequence accuracy.
//
//   bench_recognize [DATA_DIR] [--threads N] [--rounds N]
//
// OpenCV runs on one thread unless told otherwise, so that the time per line is one core's.
#include "line/LinePreprocess.h"
#include "model/LineFigures.h"
#include "model/Recognizer.h"

#include <QFile>
#include <QImage>

#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace quenzar::recognition;

// Looks up a field such as "VmRSS:" by the start of its line and turns the kernel's kB into MiB:
// "VmRSS: 20480 kB" gives 20. std::stod skips the blanks before the number and stops at the unit.
// A field that is not found gives 0.
double statusMiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return 0;
}

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Line
{
    std::string name;
    std::string label;
    QImage image;
    // The fixed count of 4 channels holds only because main converts every image to RGBA8888
    // before storing it. The view points into the image's own memory, so the Line must outlive it.
    PixelView view() const
    {
        return {image.constBits(), image.width(), image.height(), 4,
                static_cast<std::size_t>(image.bytesPerLine())};
    }
};

// Processor time of the calling thread, in milliseconds: with OpenCV on one thread it is one
// core's work, whatever else the machine runs.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// two middle values: 1, 2, 3, 4 gives 3. No values give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QString data = QStringLiteral(QUENZAR_RECOGNITION_DATA);
    int threads = 1;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            data = QString::fromLocal8Bit(argv[i]);
    }
    // With more threads than one, the processor time printed below still counts only the reading
    // thread, while the wall time reflects them all.
    cv::setNumThreads(threads);

    QFile csv(data + QStringLiteral("/val.csv"));
    if (!csv.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "bench_recognize: cannot open %s\n", qPrintable(csv.fileName()));
        return 1;
    }
    std::vector<Line> lines;
    // The first row of the CSV is discarded as a heading.
    csv.readLine();
    while (!csv.atEnd()) {
        // Trimming takes off the line end, which would otherwise stay in the last field and count
        // as a wrong character of the label.
        const QStringList fields = QString::fromUtf8(csv.readLine()).trimmed().split(',');
        // A blank row splits into one empty field and is skipped here.
        if (fields.size() < 2)
            continue;
        QImage image(data + QStringLiteral("/images/") + fields[0]);
        lines.push_back({fields[0].toStdString(), fields[1].toStdString(),
                         image.convertToFormat(QImage::Format_RGBA8888)});
    }
    // Taken once the pictures are in memory, so that the growth up to rssLoaded is the model's and
    // not theirs.
    const double rssPictures = statusMiB("VmRSS:");

    auto start = Clock::now();
    // The first load is timed apart from the later ones, as it may bear costs that are paid once
    // per process. This recogniser stays alive to the end and does all the reading below.
    auto recognizer = std::make_unique<Recognizer>();
    const double firstLoadMs = milliseconds(Clock::now() - start);
    const double rssLoaded = statusMiB("VmRSS:");
    std::vector<double> loads;
    for (int i = 0; i < 5; ++i) {
        start = Clock::now();
        Recognizer another;
        // The time is taken before the extra recogniser is destroyed at the end of the pass, so
        // freeing it is not counted.
        loads.push_back(milliseconds(Clock::now() - start));
    }

    double cer = 0;
    int exact = 0;
    // Accuracy is scored in a pass of its own, which also means that every line has been read once
    // before the timed rounds begin.
    for (const Line &line : lines) {
        std::string digits;
        // A line the recogniser refuses leaves digits empty and is scored as an empty reading,
        // rather than being left out of the averages.
        try {
            digits = recognizer->Read(line.view()).digits;
        } catch (const RecognitionError &) {
        }
        // The rate is taken per line and then averaged, so short lines weigh as much as long ones:
        // one wrong character adds 0.25 for a label of 4 and 0.1 for a label of 10.
        cer += static_cast<double>(EditDistance(digits, line.label)) / line.label.size();
        exact += digits == line.label;
    }
    cer /= lines.size();

    std::vector<double> readMs;
    std::vector<double> readCpuMs;
    std::vector<double> prepareMs;
    for (int round = 0; round < rounds; ++round) {
        for (const Line &line : lines) {
            const PixelView view = line.view();
            start = Clock::now();
            // The result is kept until the end of the pass, so freeing it falls in neither the
            // preparation time nor the reading time.
            const auto prepared = line::Prepare(view.data, view.width, view.height, view.channels,
                                                view.stride, MaxImagePixels);
            prepareMs.push_back(milliseconds(Clock::now() - start));
            start = Clock::now();
            // The processor clock starts after the wall clock and is read before it, so the wall
            // time encloses the processor time.
            const double cpuStart = threadCpuMs();
            // A refused line still adds its time, up to the moment of the refusal.
            try {
                recognizer->Read(view);
            } catch (const RecognitionError &) {
            }
            readCpuMs.push_back(threadCpuMs() - cpuStart);
            readMs.push_back(milliseconds(Clock::now() - start));
        }
    }
    double total = 0;
    for (double ms : readMs)
        total += ms;

    std::printf("lines %zu, rounds %d, OpenCV threads %d\n", lines.size(), rounds, threads);
    std::printf("model load: first %.1f ms, then median %.1f ms\n", firstLoadMs, median(loads));
    std::printf("read per line: mean %.2f ms, median %.2f ms, slowest %.2f ms\n",
                total / readMs.size(), median(readMs),
                *std::max_element(readMs.begin(), readMs.end()));
    std::printf("read per line, processor time of the reading thread: median %.2f ms\n",
                median(readCpuMs));
    std::printf("preparation alone per line: median %.3f ms\n", median(prepareMs));
    // The last two figures are read here, after all the rounds. The peak covers the whole run of
    // the process, including the loading of the extra recognisers.
    std::printf("resident memory: %.1f MiB with the pictures, %.1f MiB with the model loaded "
                "(+%.1f), %.1f MiB after reading, peak %.1f MiB\n",
                rssPictures, rssLoaded, rssLoaded - rssPictures, statusMiB("VmRSS:"),
                statusMiB("VmHWM:"));
    std::printf("validation: CER %.4f, sequence accuracy %.4f (%d of %zu)\n", cer,
                static_cast<double>(exact) / lines.size(), exact, lines.size());
    return 0;
}
