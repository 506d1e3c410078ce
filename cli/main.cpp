// SPDX-License-Identifier: MIT
#include "Commands.h"
#include "Utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace {

// One text serves --help on standard output and wrongCall() on stderr. The options, format names
// and exit statuses in it are matched by hand in write(), recognize(), run() and main(), so a
// change there needs one here.
constexpr std::string_view Usage =
    "Usage: quenzar-cli encode [TEXT...]\n"
    "       quenzar-cli decode [TEXT...]\n"
    "       quenzar-cli range FROM TO\n"
    "       quenzar-cli export FILE\n"
    "       quenzar-cli write [--unit UNIT] [--simplified] [--zero=０] [--one-line] [AMOUNT...]\n"
    "       quenzar-cli read [TEXT...]\n"
    "       quenzar-cli recognize [--json] IMAGE...\n"
    "       quenzar-cli recognize --page [--json | --format FORMAT] [--output DIR] IMAGE...\n"
    "       quenzar-cli -h | --help | -V | --version\n"
    "\n"
    "Converts between Arabic numbers and Suzhou numerals as the Quenzar window does.\n"
    "\n"
    "  encode  writes each TEXT, a 32-bit integer, in Suzhou numerals\n"
    "  decode  reads each TEXT of Suzhou numerals back into digits\n"
    "  range   lists the numbers FROM to TO, each beside its Suzhou form\n"
    "  export  saves the Suzhou column of the lines of standard input to FILE,\n"
    "          as UTF-16 text like the window's text export, written as it reads;\n"
    "          a regular FILE is replaced whole through a temporary file, keeping\n"
    "          its permissions, and one with more than one hard link is written in\n"
    "          place so that every link sees the new text; a device, a FIFO and\n"
    "          /dev/stdout, /dev/stderr or /dev/fd/N are written in place; a\n"
    "          directory, a socket or a block device is refused\n"
    "  write   writes each AMOUNT as a written amount: a row of digits, and under its\n"
    "          first digit the place of that digit and the UNIT (40.22 with --unit 元\n"
    "          gives 〤〇〢二 over 十元); one glyph stays on one line with its place\n"
    "          (1000 gives 〡千, 10 gives 〸)\n"
    "  read    reads each TEXT, a written amount, back into its value and unit\n"
    "          (〤〇〢二 over 十元 gives 40.22 元)\n"
    "  recognize  reads the numeral written in each IMAGE, a picture of one line of\n"
    "          brush-written Suzhou numerals (PNG, JPEG, WebP or a TIFF's first page;\n"
    "          - is standard input),\n"
    "          and writes the digits, a tab and the file name\n"
    "\n"
    "Without TEXT, encode and decode read one text a line from standard input and write\n"
    "one line for each; a rejected text gives an empty line and a message. Integers may be\n"
    "decimal or hexadecimal ($, x or 0x before the digits). A byte order mark at the start\n"
    "of any input line is skipped. After the command, -- ends the options: every argument\n"
    "after it is a TEXT, AMOUNT, FROM, TO or FILE, even when it begins with -.\n"
    "\n"
    "An AMOUNT is decimal digits with an optional sign and point, of any length up to\n"
    "52 integer digits. Options of write may stand anywhere before a --:\n"
    "  --unit UNIT   written after the place name; it may not begin like a place name\n"
    "                (十 百 千 萬 億 ... 個位 个位) nor hold a blank or a digit glyph\n"
    "  --simplified  负 for 負, 个位 for 個位, and 万 亿 沟 涧 载 极 in place names\n"
    "  --zero=０     zeros as the window writes them, instead of 〇\n"
    "  --one-line    both rows on one line, joined by a blank: 〤〇〢二 十元\n"
    "Without AMOUNT, write reads one amount a line from standard input. Without TEXT,\n"
    "read takes records from standard input: a line that begins with 負, 负, - or a\n"
    "digit glyph starts one, and when nothing follows its digits, the next line is its\n"
    "place row if that line holds text and no digit glyph. Each record gives one line:\n"
    "the value, then a blank and the unit when there is one. The blanks of amounts,\n"
    "records and units are the Unicode White_Space characters (U+00A0, U+3000 ...).\n"
    "\n"
    "recognize --json writes one JSON object a line instead: file, digits, suzhou (the\n"
    "digits in glyphs, written as written amounts are), confidence (the lowest glyph's,\n"
    "0 to 1), line_confidence (the probability that the whole line is right), doubtful\n"
    "(true when a digit may be dropped or misread: check the line), missing_at (where a\n"
    "digit may be missing: its index in digits, or null) and glyphs, each with its digit,\n"
    "confidence and box (x, y, width and height in pixels); a picture that cannot be\n"
    "read adds error. Its --json may stand anywhere before a --.\n"
    "\n"
    "recognize --page reads every amount on each page of each IMAGE (a ledger page, a TIFF's\n"
    "pages too): its digit row and, from the place row under its first digit, its value and\n"
    "unit, left empty when the place row cannot be read. Pictures are read on a few threads\n"
    "and written in the order given. FORMAT is\n"
    "  text  one line an amount: value and unit, a tab, the digits, a tab, the box as\n"
    "        x,y,width,height, a tab and the file name (the default)\n"
    "  json  one JSON object a page: file, page, width, height and amounts, each with\n"
    "        value (null when unknown), unit, place, digits, suzhou, confidence,\n"
    "        doubtful, line_confidence, missing_at, box, place_box and glyphs; a page\n"
    "        not read adds error and code (also --json)\n"
    "  csv   a header and a record an amount: file, value, unit, place, digits, x, y,\n"
    "        width, height, confidence; cells that would be formulas begin with '\n"
    "  page  a PAGE XML document (2019-07-15 schema) a picture\n"
    "  alto  an ALTO 4.4 document a picture\n"
    "--output DIR writes each page's document to DIR/NAME.EXT (NAME the picture's name\n"
    "without its extension, NAME-2 ... for further pages; EXT txt, json, csv or xml);\n"
    "without it, page and alto take one IMAGE. A picture with no amount in it counts as\n"
    "one that cannot be read.\n"
    "\n"
    "Exit status: 0 on success, 1 when a text is rejected, a picture cannot be read, a\n"
    "file or standard output cannot be written or memory runs out, 2 on a wrong call; an\n"
    "export ended by a signal removes its temporary file and ends by that signal.\n";

// Returns the status as well as reporting, so that a caller can end with "return wrongCall(...)".
// Where reason quotes an argument it holds %s, and the argument itself is passed apart, as echoed.
int wrongCall(quenzar::cli::Session &session, std::string_view reason, std::string_view echoed = {})
{
    session.report({}, reason, echoed);
    // The usage goes to stderr, so that a pipeline reading standard output never takes it for
    // results.
    std::fwrite(Usage.data(), 1, Usage.size(), stderr);
    return 2;
}

// Only whole spellings match: there are no shortened long names and no joined letters, so "--vers"
// or "-hV" falls through to the unknown options.
bool isOption(std::string_view argument, std::string_view shortForm, std::string_view longForm)
{
    return argument == shortForm || argument == longForm;
}

// An argument of write that is an option: "--" and a name, or "-" and a letter; "-12" and "-.5"
// are amounts.
bool looksLikeOption(std::string_view argument)
{
    // A lone "-" is too short to be an option and ends up among the amounts.
    if (argument.size() < 2 || argument[0] != '-')
        return false;
    // The second character decides alone: "-5" is an amount, while "--5" counts as an option and
    // is then refused as unknown.
    return argument[1] == '-' ||
           !((argument[1] >= '0' && argument[1] <= '9') || argument[1] == '.');
}

// Sorts the arguments into one style and a list of amounts, and converts nothing until all of them
// are read. An option therefore applies to the amounts before it too, and a wrong one ends with
// status 2 before any amount is written.
int write(quenzar::cli::Session &session, std::span<char *const> arguments)
{
    using namespace quenzar;
    AmountStyle style;
    bool oneLine = false;
    // Options may stand before, between or after the amounts, up to a "--"; the amounts keep
    // their order.
    std::vector<char *> amounts;
    amounts.reserve(arguments.size());
    bool options = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        // Only the first "--" is dropped. Once options is false a further one is an amount like
        // any other text, so "-- -- 5" gives the amounts "--" and "5".
        if (options && option == "--") {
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
            // The last of several wins: a later --zero=〇 undoes an earlier --zero=０.
            style.fullwidthZero = option == "--zero=０";
        } else if (option == "--unit" || option.starts_with("--unit=")) {
            std::string_view unit;
            if (option == "--unit") {
                // The next argument is the UNIT whatever it looks like, even "--" or
                // "--simplified". Stepping i here also keeps the loop from reading it again as an
                // amount.
                if (++i == arguments.size())
                    return wrongCall(session, "--unit takes a UNIT");
                unit = arguments[i];
            } else {
                // 7 is the length of "--unit=". With nothing after the sign the unit is empty.
                unit = option.substr(7);
            }
            // ToUtf16() clears its target, so a second --unit replaces the first instead of being
            // appended to it.
            if (!cli::ToUtf16(unit, style.unit))
                return wrongCall(session, "the UNIT '%s' is not valid UTF-8", unit);
            // The unit is checked before any amount is read, which makes a bad one a wrong call
            // with status 2, not a rejected text with status 1. Exceptions other than AmountError
            // pass on to main().
            try {
                CheckAmountUnit(style.unit);
            } catch (const AmountError &error) {
                return wrongCall(session, "'%s' " + error.reason(), unit);
            }
        } else if (option.starts_with("--zero")) {
            // Reached by "--zero" alone and by any other value. It has to stay below the exact
            // spellings, which begin the same way.
            return wrongCall(session, "--zero takes ０ or 〇");
        } else {
            return wrongCall(session, "unknown option '%s' of write", option);
        }
    }
    // An empty list is passed on as it is; by the usage the amounts then come from standard input.
    cli::Write(session, amounts, style, oneLine);
    return session.failed() ? 1 : 0;
}

// Names must match exactly, in lower case. An unknown one gives nullopt instead of a default, so
// that the caller can quote it in its message.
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
    return std::nullopt;
}

// Reads all arguments before it compares them with each other, because --page may follow the
// options that depend on it: "--format csv --page a.png" is as good as the other order. The checks
// after the loop run from the cheapest to the one that touches the file system, and only then are
// pictures read.
int recognize(quenzar::cli::Session &session, std::span<char *const> arguments)
{
    using quenzar::cli::PageFormat;
    bool page = false;
    PageFormat format = PageFormat::Text;
    std::optional<std::string> output;
    std::vector<char *> files;
    files.reserve(arguments.size());
    bool options = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        if (options && option == "--") {
            options = false;
        } else if (options && option == "--json") {
            // --json and --format set the same variable, so the later one wins: "--format csv
            // --json" gives JSON.
            format = PageFormat::Json;
        } else if (options && option == "--page") {
            page = true;
        } else if (options && (option == "--format" || option.starts_with("--format="))) {
            std::string_view name;
            if (option == "--format") {
                // As with --unit, the next argument is taken as the value even when it begins with
                // "-".
                if (++i == arguments.size())
                    return wrongCall(session, "--format takes text, json, csv, page or alto");
                name = arguments[i];
            } else {
                name = option.substr(9);
            }
            const std::optional<PageFormat> chosen = pageFormat(name);
            if (!chosen)
                return wrongCall(session,
                                 "unknown format '%s' of recognize: text, json, csv, page or alto",
                                 name);
            format = *chosen;
        } else if (options && (option == "--output" || option.starts_with("--output="))) {
            if (option == "--output") {
                if (++i == arguments.size())
                    return wrongCall(session, "--output takes a DIR");
                output = arguments[i];
            } else {
                output = option.substr(9);
            }
            // Covers both spellings, --output= and --output followed by an empty argument, as a
            // script passes it for an unset variable in quotes.
            if (output->empty())
                return wrongCall(session, "--output takes a DIR");
        } else if (options && option.size() > 1 && option.front() == '-') {
            // A lone "-" does not come here: the size test above leaves it to the files, where the
            // usage makes it standard input.
            return wrongCall(session, "unknown option '%s' of recognize", option);
        } else {
            files.push_back(arguments[i]);
        }
    }
    // Unlike write, recognize has no fallback to standard input; that has to be asked for with
    // "-".
    if (files.empty())
        return wrongCall(session, "recognize takes at least one IMAGE");
    if (!page) {
        // Text and Json stay allowed without --page, since they are the two forms of the one-line
        // reading. "--format json" then does the same as "--json".
        if (format != PageFormat::Text && format != PageFormat::Json)
            return wrongCall(session, "--format csv, page and alto read pages: give --page");
        if (output)
            return wrongCall(session, "--output writes the documents of --page: give --page");
        quenzar::cli::Recognize(session, files, format == PageFormat::Json);
        return session.failed() ? 1 : 0;
    }
    quenzar::cli::PageOptions pageOptions;
    pageOptions.format = format;
    // The clash is looked for before the folder is made, so that a wrong call leaves no new folder
    // behind. By the naming in the usage, a/p.png and b/p.jpg would both become p.txt.
    if (output) {
        if (const std::optional<std::string> clash = quenzar::cli::PageOutputClash(files, format))
            return wrongCall(
                session, "two IMAGEs would both be written as '%s' in the --output DIR", *clash);
        // The folder is made when it is missing; one that exists is written into.
        struct stat status;
        // mkdir() makes only the last part of the path, so a missing parent is an error. When the
        // name exists, stat() follows symbolic links, and a link to a folder is accepted as one.
        if (::mkdir(output->c_str(), 0777) != 0 &&
            (errno != EEXIST || ::stat(output->c_str(), &status) != 0 ||
             !S_ISDIR(status.st_mode))) {
            // If errno is still EEXIST, stat() succeeded and found something that is no folder,
            // which ENOTDIR says more clearly. A failed stat() has set its own errno, such as
            // ENOENT for a link that leads nowhere.
            const int error = errno == EEXIST ? ENOTDIR : errno;
            session.report({}, std::string("cannot make the folder '%s': ") + std::strerror(error),
                           *output);
            // The call itself was well formed, so this is status 1 and no usage is printed.
            return 1;
        }
        pageOptions.outputDirectory = *output;
    } else if (files.size() > 1 && (format == PageFormat::PageXml || format == PageFormat::Alto)) {
        // Two XML documents one after the other are not a well-formed XML document, so these
        // formats cannot share standard output as text, JSON lines and CSV records can.
        return wrongCall(session, "--format page and alto write a document a picture: with "
                                  "several IMAGEs, give --output DIR");
    }
    quenzar::cli::RecognizePages(session, files, pageOptions);
    return session.failed() ? 1 : 0;
}

// Picks the command and gives the exit status: 2 for a wrong call, 1 when the session has noted a
// failure, otherwise 0. Only the first argument can be -h or -V; "encode --help" takes "--help" as
// a text.
int run(quenzar::cli::Session &session, std::span<char *const> arguments)
{
    using namespace quenzar::cli;
    // "--" before the command ends the options there too: what follows is a command name.
    const bool options = arguments.empty() || std::string_view(arguments.front()) != "--";
    // With options false, "-- --help" looks for a command of that name and is refused, while "--
    // encode 5" works as without the "--".
    if (!options)
        arguments = arguments.subspan(1);
    if (arguments.empty())
        return wrongCall(session, "no command given");
    const std::string_view command = arguments.front();
    auto rest = arguments.subspan(1);
    const bool help = options && isOption(command, "-h", "--help");
    if (help || (options && isOption(command, "-V", "--version"))) {
        if (!rest.empty())
            return wrongCall(session, "%s takes no arguments", command);
        // This normally only fills the buffer of session.out. The text leaves when main() closes
        // it, and a failure there turns the 0 returned here into 1.
        session.out.write(help ? Usage : "quenzar-cli " QUENZAR_VERSION "\n");
        return 0;
    }
    // write reads its own options, wherever they stand before a "--".
    if (command == "write")
        return write(session, rest);
    // Like write, recognize gets its arguments with any "--" still in place, because it must know
    // which of them came before it.
    if (command == "recognize")
        return recognize(session, rest);
    // Whatever follows "--" is an operand, also a text that begins with "-".
    if (!rest.empty() && std::string_view(rest.front()) == "--")
        rest = rest.subspan(1);
    // The commands from here on have no options, so "encode -5" needs no "--" before the number.
    // Only a leading "--" has been removed; a later one is an operand.
    if (command == "encode") {
        Encode(session, rest);
    } else if (command == "decode") {
        Decode(session, rest);
    } else if (command == "range") {
        // Counted after the "--" is gone, so "range -- -5 5" has two operands, as "range -5 5"
        // has.
        if (rest.size() != 2)
            return wrongCall(session, "range takes FROM and TO");
        Range(session, rest);
    } else if (command == "export") {
        if (rest.size() != 1)
            return wrongCall(session, "export takes one FILE");
        Export(session, rest[0]);
    } else if (command == "read") {
        Read(session, rest);
    } else if (options && command.size() > 1 && command.front() == '-') {
        // Only the wording differs from the next branch. After a leading "--", or for a lone "-",
        // the word is called a command, not an option.
        return wrongCall(session, "unknown option '%s'", command);
    } else {
        return wrongCall(session, "unknown command '%s'", command);
    }
    return session.failed() ? 1 : 0;
}

} // namespace

// Runs the command, turns exceptions into messages, and closes standard output last on every path
// that returns, since only then is it known whether the buffered results were written.
int main(int argc, char **argv)
{
    // Declared outside the try block, so that the handlers can still report through it and output
    // buffered before an exception is still written by close().
    quenzar::cli::Session session;
    int status;
    try {
        // argc may be 0, and argc - 1 would then wrap around to a huge count.
        const std::size_t count = argc > 0 ? std::size_t(argc - 1) : 0;
        status = run(session, std::span<char *const>(argv + 1, count));
    } catch (const std::bad_alloc &) {
        // bad_alloc derives from std::exception, so its handler must come first to give this
        // message instead of the library's what().
        session.report({}, "not enough memory");
        status = 1;
    } catch (const std::exception &error) {
        session.report({}, error.what());
        status = 1;
    }
    // close() also returns false for a write that failed earlier, during the run, so this one
    // check covers the whole output.
    if (!session.out.close()) {
        session.report({}, std::string("cannot write standard output: ") +
                               std::strerror(session.out.error()));
        // Replaces whatever run() returned: lost output gives 1 even after a successful command.
        status = 1;
    }
    return status;
}
