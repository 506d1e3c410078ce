// SPDX-License-Identifier: MIT
// Times the range preview of the real window against the floor of handing the same lines to a
// bare QPlainTextEdit in one call, and the encoder alone against std::to_chars.
//
//   bench_preview [LAST]                       in this process, offscreen: the preview, the text
//                                              export of its memo, the floor and the encoder
//   bench_preview --platforms [LAST] [ROUNDS]  each platform in its own processes, side by side:
//                                              offscreen, xcb (needs DISPLAY) and xcb with the
//                                              accessibility bridge (needs a session bus)
//
// A platform round times one process from the click on Make_Btn, with a click on Exit_Btn
// as soon as the preview has ended, until it has exited, and one process from setting the same
// lines into a bare memo, shown and then torn down, until it has exited. bench/preview_platforms.sh
// starts Xvfb and a session bus around the second form.
#include "Main.h"
#include "PendingEvents.h"
#include "PreviewLine.h"
#include "PreviewWriter.h"
#include "SaveDialog.h"
#include "SuzhouEncoder.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Measures the preview either in this process or, with --platforms, by running this same program
// again as a child for each measurement. A child prints lines of a name and a number on standard
// output; runChild parses them, adds what the kernel counted for that process, and platforms
// gathers the rounds into one column per platform. The child stamps its start and the parent
// stamps its exit, so both must read the same clock. The environment handed to a child is a copy
// of this one with the platform's settings replaced.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// Resident and peak memory of this process, in MiB.
double statusMiB(const char *field)
{
    // The field is given with its colon and must start the line. For "VmRSS:   204800 kB" stod
    // skips the blanks, stops at the unit and yields 204800, which is 200 MiB.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::string(field).size())) / 1024.0;
    // Reached when no line starts with the field, or when the file cannot be opened.
    return 0;
}

// On Linux the steady clock is the system-wide monotonic one, so a stamp printed by a child can be
// subtracted from one taken in its parent.
long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The lines of 1..last as one text, as the floor sets them.
QString rangeText(int last)
{
    std::u16string text;
    for (int n = 1; n <= last; ++n) {
        quenzar::AppendPreviewLine(text, n);
        // The last line gets no line break: 1..3 has two breaks and so three blocks in the memo,
        // with no empty one at the end.
        if (n != last)
            text.push_back(u'\n');
    }
    return QString::fromStdU16String(text);
}

// Keeps the opening of a window out of the figures. The three waits share one timer: exposure and
// the bridge have 5 seconds between them, after which the run goes on regardless, and the last
// loop only fills up to 300 ms from the start, so it does nothing when the earlier ones took
// longer.
void waitUntilExposed(QWidget &widget)
{
    QElapsedTimer waited;
    waited.start();
    // A widget has no window handle until its native window is made, so the handle is tested
    // before it is asked.
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) &&
           waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // The accessibility bridge comes up once the accessibility bus has answered.
    if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        while (!QAccessible::isActive() && waited.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    // Let the first paint reach the display.
    while (waited.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// What a counting run of the preview sees: paints, layout and scroll-bar updates, accessibility
// events. Kept out of the timed runs.
struct Counters
{
    long memoPaints = 0;
    long scrollBarPaints = 0;
    long contentsChanges = 0;
    long documentSizeChanges = 0;
    long layoutUpdates = 0;
    long rangeChanges = 0;
    long valueChanges = 0;
    // Counts by the number of the event's type; a type that did not occur has no entry.
    std::map<int, long> accessibilityEvents;
};

// The update handler is a plain function with no room for a context, so it reaches the counters
// through this pointer. They are a local of childPreview, which takes the handler out before they
// go.
Counters *counting = nullptr;
QAccessible::UpdateHandler previousUpdateHandler = nullptr;

// Counts the event and then passes it to the handler that was installed before, if there was one,
// so that counting does not cut that one off.
void countingUpdateHandler(QAccessibleEvent *event)
{
    ++counting->accessibilityEvents[int(event->type())];
    if (previousUpdateHandler)
        previousUpdateHandler(event);
}

// Adds one to a borrowed counter for each paint event of the widget it is installed on. The parent
// owns the filter, but the counter belongs to the caller and must last as long as events can
// arrive.
class PaintCounter : public QObject
{
public:
    PaintCounter(QObject *parent, long *count) : QObject(parent), m_count(count) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++*m_count;
        // False lets the event go on to the widget, which still paints as usual.
        return false;
    }

private:
    long *m_count;
};

// Plays one user session: opens the window, waits until it is on the display, clicks from inside
// the event loop and prints the figures once the loop has ended. With count it also hooks up
// counters and a timer on every round; these slow the run, so its times are not mixed with those
// of the plain runs.
int childPreview(int last, bool count)
{
    TMain_Frm window;
    window.show();
    waitUntilExposed(window);
    window.findChild<QLineEdit *>("From_Eit")->setText("1");
    window.findChild<QLineEdit *>("To_Eit")->setText(QString::number(last));
    auto *memo = window.findChild<QPlainTextEdit *>("View_Meo");

    Counters counters;
    if (count) {
        counting = &counters;
        // A scroll area paints its content on the viewport, so the filter goes there and not on
        // the memo itself.
        memo->viewport()->installEventFilter(new PaintCounter(memo, &counters.memoPaints));
        memo->verticalScrollBar()->installEventFilter(
            new PaintCounter(memo, &counters.scrollBarPaints));
        // The document sends this once for each change of its content, so the count stands for the
        // batches in which the lines went in; the table divides other counts by it.
        QObject::connect(memo->document(), &QTextDocument::contentsChange,
                         [&] { ++counters.contentsChanges; });
        QAbstractTextDocumentLayout *layout = memo->document()->documentLayout();
        QObject::connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged,
                         [&] { ++counters.documentSizeChanges; });
        QObject::connect(layout, &QAbstractTextDocumentLayout::update,
                         [&] { ++counters.layoutUpdates; });
        QObject::connect(memo->verticalScrollBar(), &QScrollBar::rangeChanged,
                         [&] { ++counters.rangeChanges; });
        QObject::connect(memo->verticalScrollBar(), &QScrollBar::valueChanged,
                         [&] { ++counters.valueChanges; });
        previousUpdateHandler = QAccessible::installUpdateHandler(countingUpdateHandler);
    }

    // Each round of processing fires this timer once: the longest gaps between rounds, and how
    // many lines the memo held then.
    struct Round
    {
        // Wall time in nanoseconds, from nowNs.
        long long at;
        long long cpu; // of the window's thread: a gap that took little of it was the machine's
        int lines;
    };
    std::vector<Round> roundTimes;
    QTimer everyRound;
    if (count) {
        QObject::connect(&everyRound, &QTimer::timeout, [&] {
            timespec cpu{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            // Seconds and nanoseconds are joined in 64-bit integers: 2 s and 5 ns become
            // 2'000'000'005.
            roundTimes.push_back({nowNs(), cpu.tv_sec * 1'000'000'000LL + cpu.tv_nsec,
                                  memo->document()->blockCount()});
        });
        // An interval of zero makes the timer fire whenever the event loop gets a turn. It is
        // started for the counting run only, as it adds work of its own to each turn.
        everyRound.start(0);
    }

    // These outlive the callback that fills them, because they are printed only after the event
    // loop has ended.
    long long clicked = 0;
    double previewSeconds = 0, rssBefore = 0, rssAfter = 0, stretchMs = 0;
    unsigned long long rounds = 0;
    int lines = 0;
    // The callback waits for the loop started below, so the click on Exit_Btn has a running loop
    // to end.
    QTimer::singleShot(0, &window, [&] {
        // Memory is read before the clock starts and again after the time is taken, so reading
        // /proc costs the preview nothing.
        rssBefore = statusMiB("VmRSS:");
        // Clears what the window's opening left behind, so the longest stretch belongs to the
        // preview alone.
        PendingEvents::ResetLongestStretch();
        clicked = nowNs();
        // click() calls the connected code directly and returns when that is done, so the
        // difference on the next line is the time of the whole command.
        window.findChild<QPushButton *>("Make_Btn")->click();
        previewSeconds = double(nowNs() - clicked) / 1e9;
        // The count is in nanoseconds, hence the division by 1e6 for milliseconds.
        stretchMs = double(PendingEvents::LongestStretch().count()) / 1e6;
        rounds = PendingEvents::Rounds();
        rssAfter = statusMiB("VmRSS:");
        lines = MemoLineCount(memo);
        // A close during the preview would stop it: the exit is clicked once it has ended.
        window.findChild<QPushButton *>("Exit_Btn")->click();
    });
    QApplication::exec();
    // Put back while the counters still exist: closing down the window can raise further
    // accessibility events.
    if (count)
        QAccessible::installUpdateHandler(previousUpdateHandler);

    // From here on each line on standard output is a name, a blank and a number. platforms looks
    // the figures up by these names, so a name changed here must change there too.
    std::printf("clicked %lld\n", clicked);
    std::printf("command %.6f\n", previewSeconds);
    std::printf("lines %d\n", lines);
    std::printf("stretch %.3f\n", stretchMs);
    std::printf("rounds %llu\n", rounds);
    std::printf("memory %.3f\n", rssAfter - rssBefore);
    std::printf("accessible %d\n", QAccessible::isActive() ? 1 : 0);
    if (count) {
        std::printf("memoPaints %ld\n", counters.memoPaints);
        std::printf("scrollBarPaints %ld\n", counters.scrollBarPaints);
        std::printf("contentsChanges %ld\n", counters.contentsChanges);
        std::printf("documentSizeChanges %ld\n", counters.documentSizeChanges);
        std::printf("layoutUpdates %ld\n", counters.layoutUpdates);
        std::printf("rangeChanges %ld\n", counters.rangeChanges);
        std::printf("valueChanges %ld\n", counters.valueChanges);
        // Inserts are counted in both sums: the first holds every event, the second only the
        // inserted text.
        long all = 0, inserts = 0;
        for (const auto &[type, n] : counters.accessibilityEvents) {
            all += n;
            if (type == int(QAccessible::TextInserted))
                inserts += n;
        }
        std::printf("accessibilityEvents %ld\n", all);
        std::printf("accessibilityInserts %ld\n", inserts);
        // Which threads waited: voluntary context switches per thread, by name.
        if (DIR *tasks = opendir("/proc/self/task")) {
            // Threads that share a name are added together.
            std::map<std::string, long> waitsByThread;
            while (dirent *entry = readdir(tasks)) {
                // Passes over the entries for the folder itself and its parent.
                if (entry->d_name[0] == '.')
                    continue;
                const std::string dir = std::string("/proc/self/task/") + entry->d_name;
                std::ifstream comm(dir + "/comm");
                std::string name;
                std::getline(comm, name);
                std::ifstream status(dir + "/status");
                // The wanted label is 24 characters long, so the number starts right after it. The
                // line for involuntary switches begins with "non" and does not match at position
                // 0.
                for (std::string line; std::getline(status, line);)
                    if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                        waitsByThread[name] += std::stol(line.substr(24));
            }
            closedir(tasks);
            // This goes to standard error because the parent reads standard output and expects a
            // number after the first blank of each line.
            for (const auto &[name, waits] : waitsByThread)
                std::fprintf(stderr, "  thread %-20s %ld waits\n", name.c_str(), waits);
        }
        struct Gap
        {
            long long wall, cpu;
            int lines;
            // The machine's load makes the wall time; the thread's own time is what it did.
            bool operator<(const Gap &other) const { return cpu < other.cpu; }
        };
        std::vector<Gap> gaps;
        // A gap lies between two stamps, so ten stamps give nine gaps, and one or none gives no
        // gap. The line count is the one at the gap's end.
        for (std::size_t i = 1; i < roundTimes.size(); ++i)
            gaps.push_back({roundTimes[i].at - roundTimes[i - 1].at,
                            roundTimes[i].cpu - roundTimes[i - 1].cpu, roundTimes[i].lines});
        // Sorting through reverse iterators leaves the largest first: 5, 40 and 12 ms of thread
        // time become 40, 12 and 5.
        std::sort(gaps.rbegin(), gaps.rend());
        // At most three gaps are printed, fewer when there are fewer. The first appears as gap1,
        // gap1Cpu and gap1Lines.
        for (std::size_t i = 0; i < std::min<std::size_t>(3, gaps.size()); ++i)
            std::printf("gap%zu %.1f\ngap%zuCpu %.1f\ngap%zuLines %d\n", i + 1,
                        double(gaps[i].wall) / 1e6, i + 1, double(gaps[i].cpu) / 1e6, i + 1,
                        gaps[i].lines);
    }
    // Output to a pipe stays in the buffer until it is flushed; this sends it before the window is
    // torn down on return.
    std::fflush(stdout);
    return 0;
}

// Measures the least that showing these lines can cost: one call on a memo with nothing around it.
// What is not part of that, such as building the text and waiting for the window, is done before
// the clock starts. The memo is torn down on return, and the parent's time until exit includes it.
int childFloor(int last)
{
    // The real window is made only to learn its memo's size, so that both memos show the same
    // area. The inner block destroys it before memory or time is read.
    QSize memoSize;
    {
        TMain_Frm window;
        memoSize = window.findChild<QPlainTextEdit *>("View_Meo")->size();
    }
    // Built before the first memory reading, so the text itself is not charged to the memo.
    const QString all = rangeText(last);
    QPlainTextEdit bare;
    bare.resize(memoSize);
    bare.show();
    waitUntilExposed(bare);
    const double rssBefore = statusMiB("VmRSS:");
    const long long started = nowNs();
    bare.setPlainText(all);
    // Handles the paint that setting the text has asked for, so the figure covers showing the
    // lines and not just storing them.
    QApplication::processEvents();
    const double seconds = double(nowNs() - started) / 1e9;
    std::printf("clicked %lld\n", started);
    std::printf("command %.6f\n", seconds);
    std::printf("memory %.3f\n", statusMiB("VmRSS:") - rssBefore);
    std::printf("accessible %d\n", QAccessible::isActive() ? 1 : 0);
    std::fflush(stdout);
    return 0;
}

// One child process: its figures, and the time from its click until it had exited.
struct ChildRun
{
    // Keyed by the first word of each line the child printed.
    std::map<std::string, double> figures;
    double untilExit = 0;
    double cpuSeconds = 0;    ///< user and system time of the child
    double serverSeconds = 0; ///< CPU time the X server spent meanwhile
    long waits = 0;           ///< voluntary context switches: the child waited for something
    long preemptions = 0;     ///< involuntary ones: another process took the core
    // Stays false unless the child exited with 0 and reported its start; the other figures mean
    // something only when it is true.
    bool ok = false;
};

// The X server of DISPLAY, when it is an Xvfb this user can see, or 0.
int serverProcess()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return 0;
    // Drops a host name before the colon: both "host:99" and ":99" give ":99".
    const std::string name = std::string(display).substr(std::string(display).find(':'));
    int found = 0;
    if (DIR *proc = opendir("/proc")) {
        while (dirent *entry = readdir(proc)) {
            // atoi gives 0 for names that are not numbers, such as "self", and those are passed
            // over.
            const int pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            std::ifstream file("/proc/" + std::string(entry->d_name) + "/cmdline");
            std::string cmdline((std::istreambuf_iterator<char>(file)), {});
            std::vector<std::string> words;
            // The kernel separates the arguments with zero bytes: "Xvfb", a zero, ":99" and a zero
            // become two words. Without a closing zero, the rest of the text is the last word and
            // the loop ends.
            for (std::size_t start = 0; start < cmdline.size();) {
                const std::size_t end = cmdline.find('\0', start);
                words.push_back(cmdline.substr(start, end - start));
                start = end == std::string::npos ? cmdline.size() : end + 1;
            }
            // The first word may hold a full path, so it is only searched, but the display must be
            // the first argument and match exactly. When several processes match, the last one
            // read is kept.
            if (words.size() > 1 && words[0].find("Xvfb") != std::string::npos && words[1] == name)
                found = pid;
        }
        closedir(proc);
    }
    return found;
}

// The user and system time of process @p pid so far, in seconds.
double processCpuSeconds(int pid)
{
    if (pid <= 0)
        return 0;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), {});
    // The program's name stands in parentheses and may itself hold blanks or parentheses, so
    // counting starts after the last closing one.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    std::string field;
    // Skips the parenthesis and the blank after it. The loop runs one step past the end so that
    // the last field, which no blank follows, is stored too.
    for (std::size_t i = close + 2; i <= stat.size(); ++i) {
        if (i == stat.size() || stat[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += stat[i];
        }
    }
    // After the name: state is field 3, utime 14 and stime 15.
    if (fields.size() < 13)
        return 0;
    // The list starts at field 3, so field 14 is at index 11 and field 15 at 12. They count clock
    // ticks: at 100 ticks a second, 250 ticks are 2.5 s.
    return double(std::stoll(fields[11]) + std::stoll(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

// Runs this program once with the given arguments and environment, and returns when it has exited.
// The order matters: environment and pipe first, then the spawn, then reading until the pipe
// closes, and only then the wait and the parsing. If the pipe or the spawn fails, the result comes
// back with ok still false.
ChildRun runChild(int server, const std::vector<std::string> &arguments,
                  const std::vector<std::pair<std::string, const char *>> &environment)
{
    std::vector<std::string> variables;
    for (char **e = environ; *e; ++e) {
        const std::string variable(*e);
        const bool replaced = std::any_of(environment.begin(), environment.end(), [&](auto &v) {
            return variable.rfind(v.first + "=", 0) == 0;
        });
        // A variable that the caller sets is left out of the copy, so the child never sees it
        // twice.
        if (!replaced)
            variables.push_back(variable);
    }
    // A null value means the variable is absent in the child: plain xcb runs without the bridge's
    // setting even when this process has it.
    for (const auto &[name, value] : environment)
        if (value)
            variables.push_back(name + "=" + value);
    // Both lists point into the strings' own memory, so the strings must be complete before the
    // pointers are taken and must stay until the spawn has returned.
    std::vector<char *> envp, argv;
    for (auto &v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    for (auto &a : args)
        argv.push_back(a.data());
    // The null pointer ends the list, as the spawn call requires.
    argv.push_back(nullptr);

    int fds[2];
    ChildRun run;
    // The server's time is a running total, so it is read before and after the child; work the
    // server does for others meanwhile is in the difference too. With no server found, both
    // readings are 0.
    const double serverBefore = processCpuSeconds(server);
    if (pipe(fds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the writing end of the pipe, while its standard error
    // stays the parent's and reaches the terminal directly.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    // The path names the running program itself, wherever it was started from; the first argument
    // is only the name it is given.
    const int failed =
        posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its own writing end. While that stayed open, the read below would never
    // meet the end of the data.
    close(fds[1]);
    if (failed) {
        close(fds[0]);
        return run;
    }
    std::string output;
    char chunk[4096];
    // Reading comes before waiting: a child that filled the pipe would stop in its write and never
    // exit.
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        output.append(chunk, std::size_t(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 gives the resource use of this one child, where getrusage would add up all the
    // children waited for so far.
    wait4(pid, &status, 0, &usage);
    // Taken at once after the wait, before the server's figures and the parsing can lengthen it.
    const long long exited = nowNs();
    run.serverSeconds = processCpuSeconds(server) - serverBefore;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.waits = usage.ru_nvcsw;
    run.preemptions = usage.ru_nivcsw;
    // Cuts the output into lines and each line at its first blank: "command 1.250000" stores 1.25
    // under "command". A line without a blank is ignored, and a last line without a line break
    // still counts.
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        const std::size_t blank = line.find(' ');
        if (blank != std::string::npos)
            run.figures[line.substr(0, blank)] = std::stod(line.substr(blank + 1));
        start = end + 1;
    }
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.figures.count("clicked");
    // The stamp has passed through a double, which holds whole nanoseconds exactly up to 2^53,
    // about 104 days on that clock; beyond that it is off by about a nanosecond, far below what is
    // printed.
    if (run.ok)
        run.untilExit = double(exited - (long long)run.figures["clicked"]) / 1e9;
    return run;
}

// Keeps only the lowest and highest of the values added to it, which is all the table shows.
struct Range
{
    double low = 0, high = 0;
    int n = 0;
    void add(double v)
    {
        // The first value sets both ends, so the initial zeros never count as a low: 3.2 and then
        // 2.9 give 2.9 to 3.2.
        low = n ? std::min(low, v) : v;
        high = n ? std::max(high, v) : v;
        ++n;
    }
    std::string text(const char *format) const
    {
        if (!n)
            return "-";
        char a[32], b[32];
        std::snprintf(a, sizeof a, format, low);
        std::snprintf(b, sizeof b, format, high);
        // The printed forms are compared, not the values: 1.231 and 1.234 with two decimals print
        // as a single 1.23.
        return std::strcmp(a, b) == 0 ? std::string(a) : std::string(a) + "-" + b;
    }
};

// One column of the table: how to start its children and what their rounds gave. The three
// pointers are not owned; platforms passes string literals.
struct PlatformFigures
{
    PlatformFigures(const char *name, const char *platform, const char *bridge)
        : name(name), platform(platform), bridge(bridge)
    {
    }
    const char *name;
    const char *platform;
    const char *bridge; // QT_LINUX_ACCESSIBILITY_ALWAYS_ON, or none
    // A column that is not available stays in the table and reads "(not run)".
    bool available = true;
    bool accessible = false;
    Range preview, floor, ratio, command, floorCommand, stretch, memory, floorMemory;
    Range cpu, floorCpu, cpuRatio, server, floorServer, waits, floorWaits, preemptions;
    // Figures of the separate counting run; when that run fails, this stays empty and its cells
    // show a dash.
    std::map<std::string, double> counted;
};

// Measures each available platform for the given number of rounds, then makes one counting run on
// it, and prints the table at the end. A failed child stops everything with status 1 before any
// table, so a printed table rests on complete rounds.
int platforms(int last, int roundCount)
{
    // The order is fixed: availability is set by index just below, and each row prints its cells
    // in this order.
    std::vector<PlatformFigures> configs;
    configs.emplace_back("offscreen", "offscreen", nullptr);
    configs.emplace_back("xcb", "xcb", nullptr);
    configs.emplace_back("xcb + bridge", "xcb", "1");
    const bool display = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    const bool bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    configs[1].available = display;
    // The bridge needs the display as well as the bus, so a bus alone is not enough.
    configs[2].available = display && bus;

    const std::string lastText = std::to_string(last);
    const int server = serverProcess();
    for (PlatformFigures &config : configs) {
        if (!config.available)
            continue;
        const std::vector<std::pair<std::string, const char *>> environment = {
            {"QT_QPA_PLATFORM", config.platform},
            {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", config.bridge}};
        for (int round = 0; round < roundCount; ++round) {
            // Alternate which goes first, so that neither always meets a warmer machine.
            ChildRun preview, floor;
            for (int which = 0; which < 2; ++which) {
                // In round 0 the first turn runs the preview, and in round 1 the floor; the second
                // turn takes the other one.
                if ((which == 0) == (round % 2 == 0))
                    preview = runChild(server, {"bench_preview", "--child", "preview", lastText},
                                       environment);
                else
                    floor = runChild(server, {"bench_preview", "--child", "floor", lastText},
                                     environment);
            }
            // A preview that ended early would look fast, so its line count must equal the range
            // asked for.
            if (!preview.ok || !floor.ok || preview.figures["lines"] != last) {
                std::fprintf(stderr, "%s: a child run failed\n", config.name);
                return 1;
            }
            config.accessible = preview.figures["accessible"] != 0;
            config.preview.add(preview.untilExit);
            config.floor.add(floor.untilExit);
            // Each ratio pairs two runs of the same round. Its range is therefore not the quotient
            // of the two ranges above it.
            config.ratio.add(preview.untilExit / floor.untilExit);
            config.command.add(preview.figures["command"]);
            config.floorCommand.add(floor.figures["command"]);
            config.stretch.add(preview.figures["stretch"]);
            // Scaled to a million lines: 150 MiB for 500,000 lines counts as 300.
            config.memory.add(preview.figures["memory"] * 1e6 / last);
            config.floorMemory.add(floor.figures["memory"] * 1e6 / last);
            config.cpu.add(preview.cpuSeconds);
            config.floorCpu.add(floor.cpuSeconds);
            // The server's share is added on both sides, because drawing that the process hands
            // over would otherwise look free.
            config.cpuRatio.add((preview.cpuSeconds + preview.serverSeconds) /
                                (floor.cpuSeconds + floor.serverSeconds));
            config.server.add(preview.serverSeconds);
            config.floorServer.add(floor.serverSeconds);
            config.waits.add(double(preview.waits));
            config.floorWaits.add(double(floor.waits));
            config.preemptions.add(double(preview.preemptions));
            std::fprintf(stderr, "%s round %d: preview %.3f s, floor %.3f s\n", config.name,
                         round + 1, preview.untilExit, floor.untilExit);
        }
        // Runs after the timed rounds, and its figures go into a map of their own, so the cost of
        // counting touches none of the ranges.
        const ChildRun counted = runChild(
            server, {"bench_preview", "--child", "preview", lastText, "--count"}, environment);
        if (counted.ok)
            config.counted = counted.figures;
    }

    std::printf(
        "range preview of 1..%d: from the click on Make_Btn (Exit_Btn clicked "
        "at its end) until the process has exited,\nagainst the floor: the same lines in one "
        "setPlainText on a bare QPlainTextEdit, shown, until exited\n",
        last);
    std::printf("%d rounds each, ranges low-high\n\n", roundCount);
    // Prints one line of the table. The cell is a function from a column to its text, and it is
    // called only for platforms that ran.
    auto row = [&](const char *label, auto cell) {
        std::printf("  %-34s", label);
        for (const PlatformFigures &config : configs)
            std::printf(" %-16s", config.available ? cell(config).c_str() : "(not run)");
        std::printf("\n");
    };
    row("", [](const PlatformFigures &c) { return std::string(c.name); });
    row("accessibility active",
        [](const PlatformFigures &c) { return std::string(c.accessible ? "yes" : "no"); });
    row("preview, click to exit (s)",
        [](const PlatformFigures &c) { return c.preview.text("%.2f"); });
    row("floor, set to exit (s)", [](const PlatformFigures &c) { return c.floor.text("%.2f"); });
    row("preview / floor", [](const PlatformFigures &c) { return c.ratio.text("%.2f"); });
    row("preview command alone (s)",
        [](const PlatformFigures &c) { return c.command.text("%.2f"); });
    row("floor set and paint alone (s)",
        [](const PlatformFigures &c) { return c.floorCommand.text("%.2f"); });
    row("preview CPU time (s)", [](const PlatformFigures &c) { return c.cpu.text("%.2f"); });
    row("floor CPU time (s)", [](const PlatformFigures &c) { return c.floorCpu.text("%.2f"); });
    row("X server CPU, preview (s)",
        [](const PlatformFigures &c) { return c.server.text("%.2f"); });
    row("X server CPU, floor (s)",
        [](const PlatformFigures &c) { return c.floorServer.text("%.2f"); });
    row("CPU with X server, preview / floor",
        [](const PlatformFigures &c) { return c.cpuRatio.text("%.2f"); });
    row("waits of the preview process",
        [](const PlatformFigures &c) { return c.waits.text("%.0f"); });
    row("waits of the floor process",
        [](const PlatformFigures &c) { return c.floorWaits.text("%.0f"); });
    row("preview preempted (times)",
        [](const PlatformFigures &c) { return c.preemptions.text("%.0f"); });
    row("longest stretch w/o events (ms)",
        [](const PlatformFigures &c) { return c.stretch.text("%.1f"); });
    row("memo MiB per million lines",
        [](const PlatformFigures &c) { return c.memory.text("%.0f"); });
    row("floor MiB per million lines",
        [](const PlatformFigures &c) { return c.floorMemory.text("%.0f"); });

    std::printf("\none counting run of the preview (not timed)\n");
    // Makes a cell function for one figure divided by a constant. The key and divisor are captured
    // by value, since the function is used after this call has returned.
    auto counted = [](const char *key, double per) {
        return [key, per](const PlatformFigures &c) {
            auto it = c.counted.find(key);
            if (it == c.counted.end())
                return std::string("-");
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", it->second / per);
            return std::string(text);
        };
    };
    // Divides a figure by the number of memo insertions: 300 layout updates over 100 insertions
    // print 3.00. With no insertions there is a dash instead of a division by zero.
    auto perBatch = [](const char *key) {
        return [key](const PlatformFigures &c) {
            auto it = c.counted.find(key);
            auto batches = c.counted.find("contentsChanges");
            if (it == c.counted.end() || batches == c.counted.end() || batches->second == 0)
                return std::string("-");
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", it->second / batches->second);
            return std::string(text);
        };
    };
    // The divisor is the counting run's own command time, not that of the timed rounds, so both
    // numbers come from the same run.
    auto perSecond = [](const char *key) {
        return [key](const PlatformFigures &c) {
            auto it = c.counted.find(key);
            auto seconds = c.counted.find("command");
            if (it == c.counted.end() || seconds == c.counted.end())
                return std::string("-");
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", it->second / seconds->second);
            return std::string(text);
        };
    };
    row("preview command (s)", counted("command", 1));
    row("batches (memo insertions)", counted("contentsChanges", 1));
    row("lines per batch", [last](const PlatformFigures &c) {
        auto batches = c.counted.find("contentsChanges");
        if (batches == c.counted.end() || batches->second == 0)
            return std::string("-");
        // The fraction is dropped: 1,000,000 lines in 300 batches give 3333.
        return std::to_string(long(last / batches->second));
    });
    row("rounds of event processing", counted("rounds", 1));
    row("memo repaints per second", perSecond("memoPaints"));
    row("scroll-bar repaints per second", perSecond("scrollBarPaints"));
    row("layout size changes per batch", perBatch("documentSizeChanges"));
    row("layout updates per batch", perBatch("layoutUpdates"));
    row("scroll-bar range changes per batch", perBatch("rangeChanges"));
    row("scroll-bar value changes per batch", perBatch("valueChanges"));
    row("accessibility events per batch", perBatch("accessibilityEvents"));
    row("accessibility events per line", counted("accessibilityEvents", last));
    row("text-inserted events per batch", perBatch("accessibilityInserts"));
    for (const char *gap : {"gap1", "gap2", "gap3"}) {
        // The label is held in a string of its own because row takes only a pointer to it.
        const std::string label = std::string("longest round gaps by CPU: wall(CPU) ") + gap;
        row(label.c_str(), [gap](const PlatformFigures &c) {
            auto ms = c.counted.find(gap);
            auto cpu = c.counted.find(std::string(gap) + "Cpu");
            auto lines = c.counted.find(std::string(gap) + "Lines");
            if (ms == c.counted.end() || cpu == c.counted.end() || lines == c.counted.end())
                return std::string("-");
            char text[48];
            // 35 ms of wall time with 12 ms of thread time at 480,000 lines prints as
            // "35(12)ms@480k".
            std::snprintf(text, sizeof text, "%.0f(%.0f)ms@%.0fk", ms->second, cpu->second,
                          lines->second / 1e3);
            return std::string(text);
        });
    }
    return 0;
}

// Runs four measurements one after another in a single process: the preview, the export of its
// memo, the floor and the encoder. The export needs the lines the preview left, so that order is
// fixed. One timer serves them all and is restarted just before each.
int inProcess(int last)
{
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
    // This is the highest memory of the process so far and never falls, so it is read before the
    // export; the later reading can only be equal or higher.
    const double peak = statusMiB("VmHWM:");
    const int lines = MemoLineCount(memo);

    // The text export of that memo, through the real command, against one plain write.
    QTemporaryDir dir;
    const QString path = dir.filePath("preview.txt");
    // The runner answers with a fixed path without asking anyone, so no waiting for a choice
    // enters the export's time.
    SaveDialog::SetRunner([&](const SaveDialog &) { return std::optional<QString>(path); });
    timer.restart();
    window.findChild<QPushButton *>("Save_Btn")->click();
    const double exportSeconds = timer.nsecsElapsed() / 1e9;
    const double exportPeak = statusMiB("VmHWM:");
    QFile written(path);
    written.open(QIODevice::ReadOnly);
    // Reads the export back so that the plain write gets exactly the same bytes; the timer
    // restarts after this, so the reading is not counted.
    const QByteArray bytes = written.readAll();
    timer.restart();
    QFile plain(dir.filePath("plain.txt"));
    plain.open(QIODevice::WriteOnly);
    plain.write(bytes);
    // Closing writes out what QFile still buffers, so it belongs inside the timed part.
    plain.close();
    const double plainSeconds = timer.nsecsElapsed() / 1e9;

    // The floor: the same lines, one setPlainText on a bare memo.
    const QString all = rangeText(last);
    QPlainTextEdit bare;
    // The same size as the real memo, so both paint an equal area.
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
    // Both loops add to this sum and it is printed, so the compiler cannot drop their work as
    // unused.
    std::size_t checksum = 0;
    timer.restart();
    for (int n = 1; n <= encoded; ++n) {
        // Eight characters are enough for 10,000,000, and eleven for the longest int with its
        // sign.
        char digits[12];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        // The same string is emptied and used again, which spares a new allocation for each
        // number.
        buffer.clear();
        quenzar::AppendSuzhou(buffer, n, std::string_view(digits, std::size_t(end - digits)));
        checksum += buffer.size();
    }
    const double encoderSeconds = timer.nsecsElapsed() / 1e9;
    timer.restart();
    for (int n = 1; n <= encoded; ++n) {
        char digits[12];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        // Adding the first digit makes the written text matter, not just its length.
        checksum += std::size_t(end - digits) + std::size_t(digits[0]);
    }
    const double toCharsSeconds = timer.nsecsElapsed() / 1e9;
    std::printf("encoder alone over 1..%d, empty pump (checksum %zu)\n", encoded, checksum);
    std::printf("  EncodeSuzhou                %.1f M numbers/s\n", encoded / encoderSeconds / 1e6);
    std::printf("  std::to_chars               %.1f M numbers/s\n", encoded / toCharsSeconds / 1e6);
    // Time over time: 0.5 s for the encoder against 0.1 s for std::to_chars prints 5.0, so a
    // higher number means a slower encoder.
    std::printf("  ratio (to_chars / encoder)  %.1f\n", encoderSeconds / toCharsSeconds);
    return 0;
}

} // namespace

// Chooses between the three ways to run. The platform comparison makes no QApplication of its own,
// as it only starts children; each child makes one and takes its platform from the environment it
// was given.
int main(int argc, char *argv[])
{
    // Leaves out the program's name, so args[0] is the first real argument.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--platforms") {
        const int last = args.size() > 1 ? std::stoi(args[1]) : 1'000'000;
        const int rounds = args.size() > 2 ? std::stoi(args[2]) : 3;
        return platforms(last, rounds);
    }
    // Comes before the offscreen setting below, which would otherwise override the platform chosen
    // for the child.
    if (args.size() >= 3 && args[0] == "--child") {
        QApplication application(argc, argv);
        const int last = std::stoi(args[2]);
        if (args[1] == "floor")
            return childFloor(last);
        return childPreview(last, args.size() > 3 && args[3] == "--count");
    }
    // Qt reads this when the application object is made, so it must be set before the next line.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return inProcess(args.empty() ? 1'000'000 : std::stoi(args[0]));
}
