// SPDX-License-Identifier: MIT
// Prints what decoding the pages of large TIFF files costs: processor time, wall time and the
// peak resident memory of a process that holds the file and decodes it, for each file given, or
// for files of 40 megapixels written for the purpose (each decoded in a process of its own).
//
//   bench_tiff_pages [FILE...]
#include "picture/ImageFile.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

namespace {

namespace recognition = quenzar::recognition;

// Counts the processor time of all threads of the process, so it can exceed the wall time when
// decoding runs on several.
double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Reads the highest resident size the process has reached, in the kernel's kB. The figure never
// falls when memory is freed, which is why each file needs a fresh process. If the status file
// cannot be opened the result is 0.
long peakKiB()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    char line[256];
    long peak = 0;
    while (status && std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            peak = std::atol(line + 6);
    if (status)
        std::fclose(status);
    return peak;
}

// Main fills this by position, so the order of the fields matters. Samples are per pixel and bits
// per sample.
struct Kind
{
    const char *name;
    int samples;
    int bits;
    int compression;
    bool noise;
    int pages;
};

// A page of strokes on paper, or of noise, 8000 × 5000 (3000 × 4000 for files of several pages).
void writeTiff(const std::string &path, const Kind &kind)
{
    const int width = kind.pages > 1 ? 3000 : 8000, height = kind.pages > 1 ? 4000 : 5000;
    TIFF *tiff = TIFFOpen(path.c_str(), "w");
    // The fixed seed gives the same noise on every run, so figures can be compared between runs.
    std::mt19937 random(7);
    // Bytes in a row: 8000 pixels take 24000 in 8-bit RGB and 1000 in bilevel. Both widths divide
    // by 8, so a bilevel row has no bits left over.
    std::vector<std::uint8_t> row(std::size_t(width) * kind.samples * kind.bits / 8);
    for (int page = 0; page < kind.pages; ++page) {
        // The tags are set again for every page, since TIFFWriteDirectory closes the current
        // directory and starts an empty one.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, kind.bits);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, kind.samples);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, kind.compression);
        // In a bilevel page a set bit is black, which matches the 0xFF written for ink below.
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                     kind.bits == 1      ? PHOTOMETRIC_MINISWHITE
                     : kind.samples == 3 ? PHOTOMETRIC_RGB
                                         : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // A bilevel page is a single strip, while the others are cut into strips of 64 rows.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kind.bits == 1 ? height : 64);
        for (int y = 0; y < height; ++y) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                // Ink fills every seventh block of 40 bytes by 60 rows, and each band of rows
                // shifts it: rows 0 to 59 have ink at bytes 0 to 39, rows 60 to 119 at bytes 240
                // to 279. The count is in bytes, so a bilevel block is 320 pixels wide.
                const bool ink = (i / 40 + std::size_t(y) / 60) % 7 == 0;
                row[i] = kind.noise       ? std::uint8_t(random())
                         : kind.bits == 1 ? (ink ? 0xFF : 0)
                                          : (ink ? 20 : 235);
            }
            TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0);
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

// Decodes @p path in a process of its own and prints its figures.
void measure(const std::string &path)
{
    // Text still buffered at the fork would be copied into the child and printed a second time by
    // its own flush.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child != 0) {
        // Waiting here keeps the files from being decoded side by side, which would disturb the
        // times and the order of the rows.
        int status = 0;
        waitpid(child, &status, 0);
        return;
    }
    // For a path without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole name is
    // kept.
    std::string name = path.substr(path.rfind('/') + 1);
    const auto start = std::chrono::steady_clock::now();
    const double cpu = processorSeconds();
    std::string answer;
    int pages = 0;
    try {
        // The file's bytes stay in scope through the whole loop, so the peak includes them beside
        // the decoded page.
        const std::vector<std::uint8_t> bytes = recognition::ReadPictureFile(path);
        recognition::ImagePages file(bytes);
        // Each page is destroyed at the end of its pass, so this loop never holds two decoded
        // pages at once.
        while (std::optional<recognition::DecodedImage> page = file.Next())
            ++pages;
        answer = std::to_string(pages) + " page" + (pages == 1 ? "" : "s");
    } catch (const std::exception &error) {
        // A file that fails still gets its row, with the error's text in place of the page count
        // and the cost up to the failure.
        answer = error.what();
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-32s %8.2f %8.2f %11.1f  %s\n", name.c_str(), processorSeconds() - cpu, wall,
                double(peakKiB()) / 1024, answer.substr(0, 60).c_str());
    std::fflush(stdout);
    // Ends the child without the exit handlers it inherited and without returning into main, which
    // would go on to the other files and delete the folder. Since _exit does not flush stdio, the
    // flush before it is what gets the row out.
    _exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> files(argv + 1, argv + argc);
    // A writable array, because mkdtemp puts the name it chose in place of the X characters.
    char folder[] = "/tmp/bench-pages-XXXXXX";
    // Noted before the list is filled, so that the clean-up at the end deletes only files written
    // here and not those given as arguments.
    const bool written = files.empty();
    if (written) {
        if (!mkdtemp(folder))
            return 1;
        const Kind kinds[] = {
            {"gray-lzw-40mp.tif", 1, 8, COMPRESSION_LZW, false, 1},
            {"bilevel-g4-40mp.tif", 1, 1, COMPRESSION_CCITTFAX4, false, 1},
            {"rgb-noise-none-40mp.tif", 3, 8, COMPRESSION_NONE, true, 1},
            {"rgb-noise-deflate-40mp.tif", 3, 8, COMPRESSION_ADOBE_DEFLATE, true, 1},
            {"gray-lzw-12mp-20-pages.tif", 1, 8, COMPRESSION_LZW, false, 20},
        };
        for (const Kind &kind : kinds) {
            files.push_back(std::string(folder) + "/" + kind.name);
            writeTiff(files.back(), kind);
        }
    }
    std::printf("%-32s %8s %8s %11s  %s\n", "file (pages one at a time)", "cpu (s)", "wall (s)",
                "peak (MiB)", "answer");
    for (const std::string &file : files)
        measure(file);
    if (written) {
        // The files go first, since rmdir removes only an empty folder.
        for (const std::string &file : files)
            std::remove(file.c_str());
        rmdir(folder);
    }
    return 0;
}
