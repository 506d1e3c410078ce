// SPDX-License-Identifier: MIT
#include "Commands.h"
#include "Convert.h"
#include "Learn.h"
#include "Usage.h"
#include "Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The command being run, whose usage a wrong call shows; empty before one is named.
std::string_view g_command;

// Reads the command line, checks it and hands the work to the function of the chosen command.
// main() opens a Session and calls run(), or Ocrd() directly when the program goes by the
// processor's name; run() settles help and version, then dispatches, with write() and recognize()
// parsing their own options first. A wrong call is reported together with the usage that g_command
// selects and gives status 2, while work that fails gives 1. Output is gathered in the session, so
// main() has to close it at the end, whatever happened before, to learn whether it was written.
int wrongCall(quenzar::cli::Session &session, std::string_view reason, std::string_view echoed = {})
{
    session.report({}, reason, echoed);
    const std::string usage =
        g_command.empty() ? quenzar::cli::Usage() : quenzar::cli::CommandUsage(g_command);
    std::fwrite(usage.data(), 1, usage.size(), stderr);
    return 2;
}

// Compares whole arguments, so short options cannot be bundled and long ones cannot be
// abbreviated.
bool isOption(std::string_view argument, std::string_view shortForm, std::string_view longForm)
{
    return argument == shortForm || argument == longForm;
}

// An argument of write that is an option: "--" and a name, or "-" and a letter; "-12" and "-.5"
// are amounts.
bool looksLikeOption(std::string_view argument)
{
    // A lone "-" and the empty argument are not options; write() keeps them as amounts.
    if (argument.size() < 2 || argument[0] != '-')
        return false;
    // Here "--5" is an option because of its second dash, "-5" and "-.5" are amounts, and "-x" is
    // an option that write() then refuses as unknown.
    return argument[1] == '-' ||
           !((argument[1] >= '0' && argument[1] <= '9') || argument[1] == '.');
}

// Parses all arguments before Write() is called, so a wrong option anywhere stops the command
// before the first amount is written or standard input is read.
int write(quenzar::cli::Session &session, std::span<char *const> arguments)
{
    using namespace quenzar;
    AmountStyle style;
    bool oneLine = false;
    // Options may stand before, between or after the amounts, up to a "--"; the amounts keep
    // their order.
    std::vector<char *> amounts;
    // Room for the case in which no argument is an option, so the vector does not grow in the
    // loop. It holds the pointers of argv, not copies of the text.
    amounts.reserve(arguments.size());
    bool options = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        if (options && option == "--") {
            // Only the first "--" is dropped; with the flag cleared, a second one is kept as an
            // amount.
            options = false;
            continue;
        }
        if (!options || !looksLikeOption(option)) {
            amounts.push_back(arguments[i]);
            continue;
        }
        if (option == "--simplified") {
            style.simplified = true;
        } else if (option == "--one-line") {
            oneLine = true;
        } else if (option == "--zero=０" || option == "--zero=〇") {
            // Either spelling sets the flag anew, so the last --zero on the line decides.
            style.fullwidthZero = option == "--zero=０";
        } else if (option == "--unit" || option.starts_with("--unit=")) {
            std::string_view unit;
            if (option == "--unit") {
                // Steps on to the value, which the loop then passes over. The value is taken as it
                // is, even when it begins with a dash.
                if (++i == arguments.size())
                    return wrongCall(session, "--unit takes a UNIT");
                unit = arguments[i];
            } else {
                // Skips the seven characters of "--unit=", so "--unit=元" gives 元, and "--unit="
                // gives an empty unit.
                unit = option.substr(7);
            }
            if (!cli::ToUtf16(unit, style.unit))
                return wrongCall(session, "the UNIT '%s' is not valid UTF-8", unit);
            // The unit is checked here, and not with the first amount, so that a refused one
            // counts as a wrong call with status 2. CheckAmountUnit() tells of it by throwing
            // AmountError, which has to be caught here: main() would turn an exception into status
            // 1.
            try {
                CheckAmountUnit(style.unit);
            } catch (const AmountError &error) {
                return wrongCall(session, "'%s' " + error.reason(), unit);
            }
        } else if (option.starts_with("--zero")) {
            // Comes after the two accepted spellings, so it catches any other argument that starts
            // with --zero and names the choices instead of calling the option unknown.
            return wrongCall(session, "--zero takes ０ or 〇");
        } else {
            return wrongCall(session, "unknown option '%s' of write", option);
        }
    }
    cli::Write(session, amounts, style, oneLine);
    return session.failed() ? 1 : 0;
}

// The names are matched exactly, in lower case. A new format needs its name here and in
// FormatNames, which the error messages show.
std::optional<quenzar::cli::PageFormat> pageFormat(std::string_view name)
{
    using quenzar::cli::PageFormat;
    if (name == "text")
        return PageFormat::Text;
    if (name == "json")
        return PageFormat::Json;
    if (name == "csv")
        return PageFormat::Csv;
    if (name == "page")
        return PageFormat::PageXml;
    if (name == "alto")
        return PageFormat::Alto;
    if (name == "hocr")
        return PageFormat::Hocr;
    if (name == "pdf")
        return PageFormat::Pdf;
    return std::nullopt;
}

constexpr std::string_view FormatNames = "text, json, csv, page, alto, hocr or pdf";

// The value of the option @p name at @p i, given as "--name VALUE" or "--name=VALUE"; nothing
// when it is missing.
std::optional<std::string_view> optionValue(std::span<char *const> arguments, std::size_t &i,
                                            std::string_view name)
{
    // The caller has already matched the option with isValueOption(), so it is known to begin with
    // the name and just the character after it is looked at.
    const std::string_view option = arguments[i];
    if (option.size() > name.size() && option[name.size()] == '=')
        return option.substr(name.size() + 1);
    // Moves the caller's index on to the value, so that its loop does not read the value as an
    // option or a picture. When nothing follows, the index equals the size, and the caller must
    // leave its loop.
    if (++i == arguments.size())
        return std::nullopt;
    return std::string_view(arguments[i]);
}

// @p first when @p text is @p firstName, @p second when it is @p secondName, else nothing.
template <class T>
std::optional<T> either(std::optional<std::string_view> text, std::string_view firstName, T first,
                        std::string_view secondName, T second)
{
    // An empty optional equals no text, so a missing value falls through to the same empty result
    // as an unknown one, and the caller needs a single check for both.
    if (text == firstName)
        return first;
    if (text == secondName)
        return second;
    return std::nullopt;
}

// Requires "=" right after the name, so that "--formats" does not pass for --format; "--format="
// does pass, with an empty value.
bool isValueOption(std::string_view option, std::string_view name)
{
    return option == name ||
           (option.starts_with(name) && option.size() > name.size() && option[name.size()] == '=');
}

// Reads the picture names of --files-from @p list, one a line ("-" for standard input): a CR
// before the LF and a byte order mark at the start are dropped, empty lines passed over.
bool readNameList(quenzar::cli::Session &session, std::string_view list,
                  std::vector<std::string> &names)
{
    // Standard input is read through the same loop but is not opened here, and so it is not closed
    // below either.
    int descriptor = STDIN_FILENO;
    if (list != "-") {
        descriptor = ::open(std::string(list).c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            session.report({}, std::string("cannot read the list '%s': ") + std::strerror(errno),
                           list);
            return false;
        }
    }
    // The list is read whole before it is split, so a read that fails midway adds no names.
    std::string bytes;
    char buffer[1 << 14];
    int error = 0;
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            bytes.append(buffer, std::size_t(count));
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            // Kept in a variable because close() below may change errno before the message is
            // made.
            error = errno;
            break;
        }
    }
    if (descriptor != STDIN_FILENO)
        ::close(descriptor);
    if (error != 0) {
        session.report({}, std::string("cannot read the list '%s': ") + std::strerror(error), list);
        return false;
    }
    std::string_view rest = bytes;
    if (rest.starts_with("\xEF\xBB\xBF"))
        rest.remove_prefix(3);
    while (!rest.empty()) {
        // find() gives npos for a last line without a line break, and min() turns that into the
        // rest of the text. For "a.png\r\n\nb.png" the ends are 6, 0 and 5: the first line loses
        // its CR, the empty one is passed over and the last is taken whole.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        // Also drops the line break, but never more than is left: remove_prefix() must not go past
        // the end, which a last line without a break would otherwise cause.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The names are appended, so pictures from the list come after those given on the command
        // line.
        if (!line.empty())
            names.emplace_back(line);
    }
    return true;
}

// Follows symbolic links, so a link to a folder counts as one. A path that cannot be examined
// gives false, just like one that does not exist.
bool isDirectory(const std::string &path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes the folder @p path and its parents, as mkdir -p does; the errno on failure.
int makeFolders(const std::string &path)
{
    // Starts at 1 so that the slash of an absolute path is not taken for a folder. For "a/b/c" the
    // passes make "a", "a/b" and, with slash at npos, the whole path.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // EEXIST is passed over, as parents usually exist already, and so may the folder itself.
        // The mode is narrowed by the process's umask.
        if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            break;
    }
    // mkdir() gives EEXIST for a plain file of that name too, so the final path is looked at once
    // more before success is returned.
    return isDirectory(path) ? 0 : ENOTDIR;
}

// Works in stages: it parses the options, checks how they go together, reads the name list, loads
// the hand, settles where the output goes and then starts recognition. The cheap checks come
// first, so most wrong calls end before any file is touched.
int recognize(quenzar::cli::Session &session, std::span<char *const> arguments)
{
    using quenzar::cli::PageFormat;
    bool page = false;
    PageFormat format = PageFormat::Text;
    std::optional<std::string> output;
    std::optional<std::string> list;
    // Left empty unless given, which lets the check below tell an explicit version without --page
    // from the default.
    std::optional<quenzar::recognition::PageXmlVersion> pageVersion;
    std::optional<quenzar::recognition::AltoVersion> altoVersion;
    std::optional<std::string> hand;
    std::vector<std::string> names;
    names.reserve(arguments.size());
    bool options = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        if (options && option == "--") {
            options = false;
        } else if (options && option == "--json") {
            // Sets the same variable as --format, so whichever of the two comes last decides.
            format = PageFormat::Json;
        } else if (options && option == "--page") {
            page = true;
        } else if (options && isValueOption(option, "--format")) {
            const std::optional<std::string_view> name = optionValue(arguments, i, "--format");
            if (!name)
                return wrongCall(session, "--format takes " + std::string(FormatNames));
            const std::optional<PageFormat> chosen = pageFormat(*name);
            if (!chosen)
                return wrongCall(session,
                                 "unknown format '%s' of recognize: " + std::string(FormatNames),
                                 *name);
            format = *chosen;
        } else if (options && isValueOption(option, "--output")) {
            const std::optional<std::string_view> path = optionValue(arguments, i, "--output");
            if (!path || path->empty())
                return wrongCall(session, "--output takes a DIR/ or a FILE");
            // - is standard output, as without --output.
            if (*path == "-")
                output.reset();
            else
                output = std::string(*path);
        } else if (options && isValueOption(option, "--files-from")) {
            const std::optional<std::string_view> path = optionValue(arguments, i, "--files-from");
            if (!path || path->empty())
                return wrongCall(session, "--files-from takes a LIST");
            list = std::string(*path);
        } else if (options && isValueOption(option, "--hand")) {
            const std::optional<std::string_view> path = optionValue(arguments, i, "--hand");
            if (!path || path->empty())
                return wrongCall(session, "--hand takes a HAND file");
            hand = std::string(*path);
        } else if (options && isValueOption(option, "--page-version")) {
            using quenzar::recognition::PageXmlVersion;
            pageVersion = either(optionValue(arguments, i, "--page-version"), "2019",
                                 PageXmlVersion::V2019, "2013", PageXmlVersion::V2013);
            if (!pageVersion)
                return wrongCall(session, "--page-version takes 2019 or 2013");
        } else if (options && isValueOption(option, "--alto-version")) {
            using quenzar::recognition::AltoVersion;
            altoVersion = either(optionValue(arguments, i, "--alto-version"), "4", AltoVersion::V4,
                                 "3", AltoVersion::V3);
            if (!altoVersion)
                return wrongCall(session, "--alto-version takes 4 or 3");
        } else if (options && option.size() > 1 && option.front() == '-') {
            // A lone "-" does not get here: it is a picture name that stands for standard input.
            return wrongCall(session, "unknown option '%s' of recognize", option);
        } else {
            names.emplace_back(option);
        }
    }
    // The list and a picture cannot both come from standard input, as the first to be read would
    // use it up.
    if (list && *list == "-" && std::find(names.begin(), names.end(), "-") != names.end())
        return wrongCall(session, "--files-from - reads standard input: no IMAGE can be - then");
    // Checked after the loop because the options may come in any order: --page may follow the
    // --format that needs it.
    if (!page) {
        if (format != PageFormat::Text && format != PageFormat::Json)
            return wrongCall(session,
                             "--format csv, page, alto, hocr and pdf read pages: give --page");
        if (pageVersion || altoVersion)
            return wrongCall(session, "--page-version and --alto-version are of the documents of "
                                      "--page: give --page");
        if (hand)
            return wrongCall(session, "--hand reads pages with a ledger's hand: give --page");
    }
    // A list that cannot be read is a failure of the work and not a wrong call, so the status is 1
    // and no usage is shown.
    if (list && !readNameList(session, *list, names))
        return 1;
    // Has to wait until the list is read, since the list alone may supply the pictures, or may
    // turn out to be empty.
    if (names.empty())
        return wrongCall(session, list ? "recognize takes at least one IMAGE: the list holds none"
                                       : "recognize takes at least one IMAGE");
    // These pointers lead into the strings of names, so names must neither grow nor be destroyed
    // until recognition has returned.
    std::vector<char *> files;
    files.reserve(names.size());
    for (std::string &name : names)
        files.push_back(name.data());
    // The formats that make one document for each picture, which is why several pictures cannot
    // share one file or standard output below.
    const bool xml =
        format == PageFormat::PageXml || format == PageFormat::Alto || format == PageFormat::Hocr;
    quenzar::cli::PageOptions pageOptions;
    pageOptions.format = format;
    // Without the option, the default that PageOptions itself sets is kept.
    pageOptions.pageVersion = pageVersion.value_or(pageOptions.pageVersion);
    pageOptions.altoVersion = altoVersion.value_or(pageOptions.altoVersion);
    // The assignment is intended: the hand is stored and then tested, and a failed load ends the
    // command before any picture is read.
    if (hand && !(pageOptions.hand = quenzar::cli::LoadHand(session, *hand)))
        return 1;
    // back() needs a non-empty path, which the check on --output has ensured. The slash decides
    // for a folder that does not exist yet; without it, a missing path is taken as a file.
    if (output && (output->back() == '/' || isDirectory(*output))) {
        // Asked before the folder is made, so a refused call leaves no empty folder behind.
        if (const std::optional<std::string> clash = quenzar::cli::PageOutputClash(files, format))
            return wrongCall(
                session, "two IMAGEs would both be written as '%s' in the --output DIR", *clash);
        // The folder is made with its parents when it is missing; one that exists is written
        // into.
        std::string folder = *output;
        // Takes off trailing slashes, so "out//" becomes "out", but leaves "/" as it is: the root
        // must not become an empty path.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (const int error = makeFolders(folder)) {
            session.report({}, std::string("cannot make the folder '%s': ") + std::strerror(error),
                           folder);
            return 1;
        }
        pageOptions.outputDirectory = folder;
    } else {
        // Applies to a named file and to standard output alike; the message differs only in
        // whether an --output was given.
        if (xml && files.size() > 1)
            return wrongCall(session,
                             output ? "--format page, alto and hocr write a document a picture: "
                                      "with several IMAGEs, give a folder: --output DIR/"
                                    : "--format page, alto and hocr write a document a picture: "
                                      "with several IMAGEs, give --output DIR/");
        if (output)
            pageOptions.outputFile = *output;
        else if (format == PageFormat::Pdf && ::isatty(STDOUT_FILENO) == 1)
            return wrongCall(session, "--format pdf writes no PDF to a terminal: give --output "
                                      "FILE.pdf or DIR/");
    }
    // Without --page the format can only be text or JSON by now, so a single flag tells
    // Recognize() which.
    if (page)
        quenzar::cli::RecognizePages(session, files, pageOptions);
    else
        quenzar::cli::Recognize(session, files, format == PageFormat::Json, pageOptions);
    return session.failed() ? 1 : 0;
}

// True when @p arguments ask for the command's usage: --help or -h before any "--".
bool asksForHelp(std::span<char *const> arguments)
{
    // Looks at the arguments without knowing which of them are option values, so "write --unit -h"
    // asks for the usage as well.
    for (const char *argument : arguments) {
        const std::string_view text = argument;
        if (text == "--")
            return false;
        if (text == "--help" || text == "-h")
            return true;
    }
    return false;
}

int run(quenzar::cli::Session &session, std::span<char *const> arguments)
{
    using namespace quenzar::cli;
    // "--" before the command ends the options there too: what follows is a command name.
    const bool options = arguments.empty() || std::string_view(arguments.front()) != "--";
    // With the flag cleared, "quenzar-cli -- --help" looks for a command named --help and does not
    // print the usage.
    if (!options)
        arguments = arguments.subspan(1);
    if (arguments.empty())
        return wrongCall(session, "no command given");
    const std::string_view command = arguments.front();
    auto rest = arguments.subspan(1);
    const bool help = options && isOption(command, "-h", "--help");
    if (help || (options && isOption(command, "-V", "--version"))) {
        // No command is set yet, so this wrong call shows the whole usage.
        if (!rest.empty())
            return wrongCall(session, "%s takes no arguments", command);
        session.out.write(help ? Usage() : std::string("quenzar-cli " QUENZAR_VERSION "\n"));
        return 0;
    }
    // From here on, a wrong call shows the usage of this command alone. For a name without a
    // usage, g_command stays empty, and the "unknown command" message below comes with the whole
    // usage.
    if (!CommandUsage(command).empty()) {
        g_command = command;
        // ocrd is left out because it takes its own -h and --help: Ocrd() gets its arguments
        // untouched.
        if (command != "ocrd" && asksForHelp(rest)) {
            session.out.write(CommandUsage(command));
            return 0;
        }
    }
    // write reads its own options, wherever they stand before a "--".
    if (command == "write")
        return write(session, rest);
    // Like write, these commands get their arguments with any "--" still in place. They must be
    // dispatched before a leading "--" is dropped below, or their operands could be taken for
    // options.
    if (command == "recognize")
        return recognize(session, rest);
    if (command == "ocrd")
        return Ocrd(session, rest, "quenzar-cli ocrd");
    if (command == "convert")
        return Convert(session, rest);
    if (command == "learn")
        return quenzar::cli::Learn(session, rest);
    // Whatever follows "--" is an operand, also a text that begins with "-".
    if (!rest.empty() && std::string_view(rest.front()) == "--")
        rest = rest.subspan(1);
    if (command == "encode") {
        Encode(session, rest);
    } else if (command == "decode") {
        Decode(session, rest);
    } else if (command == "range") {
        // Counted after the "--" is gone, so "range -- -5 5" has its two arguments.
        if (rest.size() != 2)
            return wrongCall(session, "range takes FROM and TO");
        Range(session, rest);
    } else if (command == "export") {
        if (rest.size() != 1)
            return wrongCall(session, "export takes one FILE");
        Export(session, rest[0]);
    } else if (command == "read") {
        // Without a leading "--", a word that begins with a dash was probably meant as an option,
        // so the message calls it one; a lone "-" is reported as a command.
        Read(session, rest);
    } else if (options && command.size() > 1 && command.front() == '-') {
        return wrongCall(session, "unknown option '%s'", command);
    } else {
        return wrongCall(session, "unknown command '%s'", command);
    }
    // The commands dispatched above return no status of their own; a failure reaches the exit
    // status through the session.
    return session.failed() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Declared outside the try block, since the handlers and the closing of the output below still
    // need it.
    quenzar::cli::Session session;
    // A file that outgrows the size limit (ulimit -f) fails its write, with EFBIG, and is given
    // up whole, instead of the process ending with a temporary file left behind.
    ::signal(SIGXFSZ, SIG_IGN);
    int status;
    try {
        // argc may be 0, when the program is started without even its name; the subtraction would
        // then go wrong, so the count is set to 0.
        const std::size_t count = argc > 0 ? std::size_t(argc - 1) : 0;
        const std::span<char *const> arguments(argv + 1, count);
        // Installed as ocrd-quenzar-recognize, the program is the OCR-D processor alone.
        const std::string_view program = argc > 0 ? argv[0] : "";
        // Leaves the last part of the path. Without a slash, npos + 1 wraps to 0 and the whole
        // name is kept.
        const std::string_view called = program.substr(program.find_last_of('/') + 1);
        if (called == quenzar::cli::OcrdProcessorName) {
            g_command = "ocrd";
            status = quenzar::cli::Ocrd(session, arguments, quenzar::cli::OcrdProcessorName);
        } else {
            status = run(session, arguments);
        }
    } catch (const std::bad_alloc &) {
        // This handler has to stand before the one for std::exception, from which std::bad_alloc
        // derives, or it would never be reached.
        session.report({}, "not enough memory");
        status = 1;
    } catch (const std::exception &error) {
        session.report({}, error.what());
        status = 1;
    }
    // Reached after a wrong call or an exception too, so output gathered before a failure is still
    // written. Failed writes are kept until here, and without this call the text left in the
    // buffer would be lost. A failure replaces the status with 1, even where it was 0 or 2.
    if (!session.out.close()) {
        session.report({}, std::string("cannot write standard output: ") +
                               std::strerror(session.out.error()));
        status = 1;
    }
    return status;
}
