// SPDX-License-Identifier: MIT
#include "Usage.h"

#include "Convert.h"
#include "Learn.h"

#include <array>

namespace quenzar::cli {

namespace {

// Builds the program's help text from a constant table, either whole or for one command. Usage()
// walks the table twice, first for the synopses and then for the descriptions, and adds the texts
// that the commands share; CommandUsage() lays out the same pieces for a single entry. The
// commands convert and learn have no entry: their text comes from ConvertUsage() and LearnUsage(),
// and convertSynopsis() trims it to fit into the whole usage. A flag passed through
// appendSynopsis() puts "Usage:" before the first line of a listing and blanks before the later
// ones. Nothing is printed here; the strings go back to the caller.
struct Command
{
    // Compared byte for byte with the command typed by the user. The printed name comes from the
    // synopsis and the description, so a rename has to change those texts too, and the comparisons
    // in main.cpp.
    std::string_view name;
    // The synopsis lines, each after "quenzar-cli ".
    std::string_view synopsis;
    // Appended as it stands, so it brings its own indentation and final line break. A blank line
    // inside it also changes the spacing that follows it in the whole usage.
    std::string_view description;
};

// Goes into the whole usage, between the synopses and the descriptions; the usage of a single
// command leaves it out.
constexpr std::string_view Conversions =
    "Converts between Arabic numbers and Suzhou numerals as the Quenzar window does.\n";

// These rules are carried out in main.cpp: asksForHelp() stops at "--", write() and recognize()
// each keep a flag that "--" clears, and run() drops a leading "--" for the simpler commands. A
// change to either side has to be made on both.
constexpr std::string_view Shared =
    "Without TEXT, encode and decode read one text a line from standard input and write\n"
    "one line for each; a rejected text gives an empty line and a message. A byte order\n"
    "mark at the start of any input line is skipped. After the command, -- ends the\n"
    "options: every argument after it is a TEXT, AMOUNT, FROM, TO, FILE or IMAGE, even\n"
    "when it begins with -. Every command takes --help (-h) before a --.\n";

// Ends both the whole usage and that of a single table command. The status 2 is what wrongCall()
// in main.cpp returns after it has written the usage to standard error.
constexpr std::string_view ExitStatus =
    "Exit status: 0 on success, 1 when a text is rejected, a picture cannot be read, a\n"
    "model file is missing, a file or standard output cannot be written or memory runs\n"
    "out, 2 on a wrong call (the usage then goes to standard error); an export ended by\n"
    "a signal removes its temporary file and ends by that signal.\n";

// The order of the entries is the order in which the whole usage shows them, in the synopses and
// again in the descriptions. Each synopsis line must end in a line break, the last one too,
// because appendSynopsis() cuts the text at those breaks.
constexpr std::array<Command, 9> Commands{{
    {"encode", "encode [TEXT...]\n",
     "  encode  writes each TEXT, a 32-bit integer, in Suzhou numerals; integers may be\n"
     "          decimal or hexadecimal ($, x or 0x before the digits)\n"},
    {"decode", "decode [TEXT...]\n",
     "  decode  reads each TEXT of Suzhou numerals back into digits\n"},
    {"range", "range FROM TO\n",
     "  range   lists the numbers FROM to TO, each beside its Suzhou form\n"},
    {"export", "export FILE\n",
     "  export  saves the Suzhou column of the lines of standard input to FILE,\n"
     "          as UTF-16 text like the window's text export, written as it reads;\n"
     "          a regular FILE is replaced whole through a temporary file, keeping\n"
     "          its permissions, and one with more than one hard link is written in\n"
     "          place so that every link sees the new text; a device, a FIFO and\n"
     "          /dev/stdout, /dev/stderr or /dev/fd/N are written in place; a\n"
     "          directory, a socket or a block device is refused\n"},
    {"write", "write [--unit UNIT] [--simplified] [--zero=０] [--one-line] [AMOUNT...]\n",
     "  write   writes each AMOUNT as a written amount: a row of digits, and under its\n"
     "          first digit the place of that digit and the UNIT (40.22 with --unit 元\n"
     "          gives 〤〇〢二 over 十元); one glyph stays on one line with its place\n"
     "          (1000 gives 〡千, 10 gives 〸)\n"
     "\n"
     "An AMOUNT is decimal digits with an optional sign and point, of any length up to\n"
     "52 integer digits. Options of write may stand anywhere before a --:\n"
     "  --unit UNIT   written after the place name; it may not begin like a place name\n"
     "                (十 百 千 萬 億 ... 個位 个位) nor hold a blank or a digit glyph\n"
     "  --simplified  负 for 負, 个位 for 個位, and 万 亿 沟 涧 载 极 in place names\n"
     "  --zero=０     zeros as the window writes them, instead of 〇\n"
     "  --one-line    both rows on one line, joined by a blank: 〤〇〢二 十元\n"
     "Without AMOUNT, write reads one amount a line from standard input. The blanks of\n"
     "amounts and units are the Unicode White_Space characters (U+00A0, U+3000 ...).\n"},
    {"read", "read [TEXT...]\n",
     "  read    reads each TEXT, a written amount, back into its value and unit\n"
     "          (〤〇〢二 over 十元 gives 40.22 元)\n"
     "\n"
     "Without TEXT, read takes records from standard input: a line that begins with 負,\n"
     "负, - or a digit glyph starts one, and when nothing follows its digits, the next\n"
     "line is its place row if that line holds text and no digit glyph. Each record\n"
     "gives one line: the value, then a blank and the unit when there is one.\n"},
    {"recognize",
     "recognize [--json] [--output DIR/ | --output FILE] [--files-from LIST] IMAGE...\n"
     "recognize --page [--json | --format FORMAT] [--output DIR/ | --output FILE]\n"
     "                      [--page-version 2019|2013] [--alto-version 4|3]\n"
     "                      [--hand HAND] [--files-from LIST] IMAGE...\n",
     "  recognize  reads the numeral written in each IMAGE, a picture of one line of\n"
     "          brush-written Suzhou numerals (PNG, JPEG, WebP or a TIFF's first page;\n"
     "          - is standard input), and writes the digits, a tab and the file name\n"
     "\n"
     "recognize --json writes one JSON object a line instead: file, digits, suzhou,\n"
     "confidence (the lowest glyph's, 0 to 1), line_confidence, doubtful, missing_at and\n"
     "glyphs, each with its digit, confidence and box; a picture that cannot be read adds\n"
     "error. --files-from LIST reads more IMAGE names from the file LIST, one a line (-\n"
     "for standard input). Each picture's output is written as soon as it is read;\n"
     "--output as recognize --page takes it.\n"
     "\n"
     "recognize --page reads every amount on each page of each IMAGE (a ledger page, a\n"
     "TIFF's pages too): its digit row and, from the place row under its first digit, its\n"
     "value and unit, left empty when the place row cannot be read. Pictures are read on\n"
     "a few threads and written in the order given. FORMAT is\n"
     "  text  one line an amount: value and unit, a tab, the digits, a tab, the box as\n"
     "        x,y,width,height, a tab and the file name (the default)\n"
     "  json  one JSON object a page: file, page, width, height and amounts, each with\n"
     "        value (null when unknown), unit, place, digits, suzhou, confidence,\n"
     "        doubtful, line_confidence, missing_at, box, place_box and glyphs; a page\n"
     "        not read adds error and code (also --json)\n"
     "  csv   a byte order mark, the header file,page,value,unit,place,digits,x,y,width,\n"
     "        height,confidence,doubtful,corrected and a record an amount; cells that\n"
     "        would be formulas begin with '\n"
     "  page  a PAGE XML document a picture: 2019-07-15, or 2013-07-15 (as Transkribus\n"
     "        imports it) with --page-version 2013\n"
     "  alto  an ALTO document a picture: 4.4, or 3.1 with --alto-version 3\n"
     "  hocr  an hOCR document (XHTML, as Tesseract writes it) a picture\n"
     "  pdf   a searchable PDF: each page the picture, with each amount's value and\n"
     "        digits as invisible text over it\n"
     "--output DIR/ (a trailing slash, or a folder that exists) writes each page's\n"
     "document to DIR/NAME.EXT, the folder made with its parents (NAME the picture's name\n"
     "without its extension, NAME-2 ... for further pages; EXT txt, json, csv, xml, hocr\n"
     "or pdf, a PDF a picture file). Any other --output FILE is one file of every page:\n"
     "JSON lines, CSV records, a PDF of a page a picture; page, alto and hocr take one\n"
     "IMAGE then. --output - and no --output are standard output, page, alto and hocr\n"
     "of one IMAGE. The documents name the picture relative to their folder. Every\n"
     "file is replaced whole, never left half written. A picture with no amount in it\n"
     "counts as one that cannot be read; without the place model (suzhou-places.onnx)\n"
     "the values are left unknown, a message says so and the exit status is 1.\n"
     "--hand HAND reads each page with the ledger's hand that learn wrote to HAND: a\n"
     "picture learned from gives back its corrections whole; HAND of another version,\n"
     "cut or corrupted is refused and no picture is read.\n"},
    {"ocrd",
     "ocrd [-m METS] [-w DIR] -I INPUT_GROUP [-O OUTPUT_GROUP] [-g PAGE_IDS]\n"
     "                 [-p PARAMS.json] [-P KEY VALUE] [--overwrite] [-l LEVEL]\n"
     "ocrd -J | --dump-json | -h | --help | -V | --version\n",
     "  ocrd    an OCR-D processor (also installed as ocrd-quenzar-recognize): reads the\n"
     "          pictures that the METS file group INPUT_GROUP lists (or those of its PAGE\n"
     "          files), writes one PAGE XML document a page into the folder\n"
     "          OUTPUT_GROUP of the workspace and adds each to the METS, in the file\n"
     "          group OUTPUT_GROUP and under its page's div of the physical structMap\n"
     "\n"
     "  -m, --mets METS             the METS file (mets.xml in the working folder)\n"
     "  -w, --working-dir DIR       the workspace (the METS file's folder)\n"
     "  -I, --input-file-grp GROUP  the file group read\n"
     "  -O, --output-file-grp GROUP the file group written (OCR-D-OCR-QUENZAR)\n"
     "  -g, --page-id IDS           only these pages (IDs of physical page divs, by commas)\n"
     "  -p, --parameter JSON        a parameter file, or a JSON object: {} (none taken)\n"
     "  -P, --parameter-override KEY VALUE  a parameter: none is taken\n"
     "  --overwrite                 replaces documents of OUTPUT_GROUP for those pages\n"
     "  -l, --log-level LEVEL       OFF, ERROR, WARN, INFO (the default), DEBUG, TRACE\n"
     "  -J, --dump-json             prints the processor's ocrd-tool.json description\n"
     "Messages go to standard error as TIME LEVEL ocrd.quenzar.recognize - MESSAGE.\n"
     "Without arguments, the usage goes to standard error and the exit status is 1.\n"},
}};

// "Usage: quenzar-cli " before the first line of a synopsis, its width in blanks before the
// others.
void appendSynopsis(std::string &out, std::string_view synopsis, bool &first)
{
    // Takes one line off the front in each pass; an empty synopsis adds nothing and leaves the
    // flag as it was.
    while (!synopsis.empty()) {
        // One past the line break, so that the line keeps it: in "range FROM TO\n" the break is at
        // 13 and the end is 14. Without a break, npos + 1 would wrap to 0 and the line would be
        // empty, which front() below does not allow.
        const std::size_t end = synopsis.find('\n') + 1;
        const std::string_view line = synopsis.substr(0, end);
        // A line that begins with a blank goes on the one before it.
        if (line.front() == ' ')
            out += "       ";
        else
            out += first ? "Usage: quenzar-cli " : "       quenzar-cli ";
        // The line still holds its own line break, so none is added.
        out += line;
        synopsis.remove_prefix(end);
        // The caller owns the flag and passes it on from one command to the next, which is why a
        // later command's first line gets blanks instead of a second "Usage:".
        first = false;
    }
}

// convert's (learn's) synopsis as its own usage gives it, without the line of its --help.
std::string convertSynopsis(const std::string &usage = ConvertUsage(),
                            std::string_view name = "convert")
{
    // The synopsis is taken to end at the first blank line. The + 1 keeps the first of the two
    // line breaks, so that the next synopsis starts on a line of its own.
    std::string synopsis = usage.substr(0, usage.find("\n\n") + 1);
    // The search includes the leading blanks and the line break, so it finds a complete line below
    // the first and not a mention of --help within another one.
    const std::size_t help =
        synopsis.find("       quenzar-cli " + std::string(name) + " --help\n");
    // Erases from that line to the end of the synopsis, not just the line itself: a synopsis line
    // placed after the --help line would be lost here as well. The whole usage has one "COMMAND
    // --help" line for them instead.
    if (help != std::string::npos)
        synopsis.erase(help);
    // Six characters give way to six blanks, so "Usage: quenzar-cli convert" becomes the same line
    // indented by seven and stands under the others. The text replaced is not looked at: the usage
    // passed in has to begin with "Usage:".
    return synopsis.replace(0, std::string_view("Usage:").size(), "      ");
}

} // namespace

// Joins the parts in a fixed order: synopses, general call forms, introduction, descriptions,
// shared rules, exit status. The parts end in their own line break, and the lone line breaks added
// between them make the blank lines.
std::string Usage()
{
    std::string usage;
    // Lives across the whole loop, so that just the first synopsis line of the first command is
    // headed "Usage:".
    bool first = true;
    for (const Command &command : Commands)
        appendSynopsis(usage, command.synopsis, first);
    // Has to come after the table's synopses: convertSynopsis() has already blanked the heading,
    // so a listing that began with it would have none.
    usage += convertSynopsis();
    usage += convertSynopsis(LearnUsage(), "learn");
    usage += "       quenzar-cli COMMAND --help\n"
             "       quenzar-cli -h | --help | -V | --version\n\n";
    usage += Conversions;
    usage += '\n';
    // A second walk over the table, as the descriptions come after the synopses of all commands.
    for (const Command &command : Commands) {
        usage += command.description;
        // A description of several paragraphs gets a blank line after it, or the next command
        // would look like part of its last paragraph. The one-paragraph texts from encode to
        // export follow each other directly; write, read, recognize and ocrd are each set off.
        if (command.description.find("\n\n") != std::string_view::npos)
            usage += '\n';
    }
    // Stands in for the descriptions that convert and learn do not have in the table, and sends
    // the reader to their own help.
    usage += "  convert writes a document read back (PAGE XML, ALTO, JSON lines) in another\n"
             "          format: quenzar-cli convert --help\n"
             "  learn   learns a ledger's hand from corrected pages, for recognize --page\n"
             "          --hand: quenzar-cli learn --help\n";
    usage += '\n';
    usage += Shared;
    usage += '\n';
    usage += ExitStatus;
    return usage;
}

// Returns text ready to print, with its own "Usage:" heading. run() in main.cpp also relies on
// whether the result is empty, to decide if the command gets its own help, so a new command needs
// to be answered here as well as dispatched there.
std::string CommandUsage(std::string_view name)
{
    // These two are answered before the table is searched, since they have no entry in it, and
    // their usage is passed on unchanged.
    if (name == "convert")
        return ConvertUsage();
    if (name == "learn")
        return LearnUsage();
    for (const Command &command : Commands) {
        if (command.name != name)
            continue;
        std::string usage;
        // Starts afresh for this one command, so its first line carries the heading wherever it
        // stands in the table.
        bool first = true;
        appendSynopsis(usage, command.synopsis, first);
        // The table's synopsis does not spell out this call form, so it is added here; the second
        // line break makes the blank line before the description.
        usage += "       quenzar-cli " + std::string(name) + " --help\n\n";
        usage += command.description;
        usage += '\n';
        usage += ExitStatus;
        return usage;
    }
    return {};
}

} // namespace quenzar::cli
