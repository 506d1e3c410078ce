// SPDX-License-Identifier: MIT
#include "Commands.h"
#include "PageOutput.h"
#include "Usage.h"

#include "ExportFile.h"
#include "Utf8.h"
#include "document/PageDocuments.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace quenzar::cli {

namespace {

namespace fs = std::filesystem;

// The namespaces are matched by URI, through prefixOf, so a METS file may bind them to whatever
// prefix it likes. The element and attribute names written later take the prefix found there.
constexpr std::string_view MetsNamespace = "http://www.loc.gov/METS/";
constexpr std::string_view XlinkNamespace = "http://www.w3.org/1999/xlink";
constexpr std::string_view PageMimeType = "application/vnd.prima.page+xml";
constexpr std::string_view DefaultOutputGroup = "OCR-D-OCR-QUENZAR";
constexpr std::string_view Logger = "ocrd.quenzar.recognize";

// The version as OCR-D wants it, MAJOR.MINOR.PATCH.
std::string toolVersion()
{
    // A version with a single dot gets a third part: 1.4 becomes 1.4.0, while 1.4.2 has two dots
    // and stays as it is.
    std::string version = QUENZAR_VERSION;
    if (std::count(version.begin(), version.end(), '.') < 2)
        version += ".0";
    return version;
}

// The tool description that --dump-json prints. The output group is spliced in from
// DefaultOutputGroup, the same constant that Options starts from, so the described default and the
// one in use change together.
std::string toolJson()
{
    return "{\n"
           "  \"executable\": \"ocrd-quenzar-recognize\",\n"
           "  \"description\": \"Reads the amounts written in Suzhou numerals on ledger pages: "
           "each amount's digit row, and from the place row under its first digit its value and "
           "unit, as a PAGE XML document a page\",\n"
           "  \"categories\": [\"Text recognition and optimization\"],\n"
           "  \"steps\": [\"layout/segmentation/line\", \"recognition/text-recognition\"],\n"
           "  \"input_file_grp\": [\"OCR-D-IMG\"],\n"
           "  \"output_file_grp\": [\"" +
           std::string(DefaultOutputGroup) +
           "\"],\n"
           "  \"parameters\": {}\n"
           "}\n";
}

// The order runs from silent to most talkative, and Log::write relies on it twice: it compares
// levels as numbers and uses them as indexes into its table of names. A new level has to go into
// that table at the same position, and into levelNamed.
enum class Level { Off, Error, Warn, Info, Debug, Trace };

// Matches the upper-case names exactly, so "info" yields nothing and Ocrd refuses it as a wrong
// call.
std::optional<Level> levelNamed(std::string_view name)
{
    static const std::pair<std::string_view, Level> levels[] = {
        {"OFF", Level::Off},   {"ERROR", Level::Error}, {"WARN", Level::Warn},
        {"INFO", Level::Info}, {"DEBUG", Level::Debug}, {"TRACE", Level::Trace},
    };
    for (const auto &[text, level] : levels) {
        if (text == name)
            return level;
    }
    return std::nullopt;
}

// Messages as OCR-D processors write them: "TIME LEVEL LOGGER - MESSAGE", the time as
// HH:MM:SS.mmm.
class Log
{
public:
    // Starts at Info and changes when Ocrd meets -l, so options refused before the -l on the
    // command line are still reported at the Info setting.
    Level level = Level::Info;

    void write(Level at, std::string_view message) const
    {
        // A message passes when it is no more talkative than the set level: at Info (3), a Warn
        // (2) is written and a Debug (4) is dropped. The second test covers Off, which the
        // comparison alone would let through for a message that is itself at Off.
        if (at > level || level == Level::Off)
            return;
        static constexpr std::string_view names[] = {"OFF",  "ERROR", "WARN",
                                                     "INFO", "DEBUG", "TRACE"};
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        // The whole time since the epoch in milliseconds, reduced to the part within the second: a
        // count ending in 123 gives 123. It is taken from the same clock reading as the seconds,
        // so the two parts belong together.
        const auto milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000;
        std::tm local;
        localtime_r(&seconds, &local);
        char time[32];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                      local.tm_sec, int(milliseconds));
        // The line is put together first and handed over in one fwrite, so that its parts are not
        // written to stderr separately. The message goes through EscapedText because it can hold
        // file names and values taken from the METS file or the command line.
        std::string line = std::string(time) + ' ' + std::string(names[int(at)]) + ' ' +
                           std::string(Logger) + " - " + EscapedText(message) + '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
};

// The part after the first colon: "mets:file" and plain "file" both give "file". Elements are
// compared this way throughout, so reading does not depend on the prefix a document uses.
std::string_view localName(const char *name)
{
    const std::string_view text = name;
    const std::size_t colon = text.find(':');
    return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

// The prefix (with its colon, or empty) that @p element's tree gives the namespace @p uri.
std::optional<std::string> prefixOf(pugi::xml_node element, std::string_view uri)
{
    // The search climbs from the element to its ancestors, so the nearest declaration of the URI
    // wins. For the root element, which is how Ocrd calls it, that means the root's own
    // declarations.
    for (pugi::xml_node node = element; node; node = node.parent()) {
        for (const pugi::xml_attribute attribute : node.attributes()) {
            const std::string_view name = attribute.name();
            if (attribute.value() != uri)
                continue;
            // A default namespace gives an empty prefix, which differs from nullopt: the first
            // means names are written bare, the second that the URI is not declared here. With
            // xmlns:mets the result is "mets:", ready to be put in front of a local name.
            if (name == "xmlns")
                return std::string();
            if (name.starts_with("xmlns:"))
                return std::string(name.substr(6)) + ':';
        }
    }
    return std::nullopt;
}

// The first direct child element with this local name, or an empty node. pugixml lets an empty
// node be asked for children and attributes, which yields empty results, so callers may chain on
// it without a test.
pugi::xml_node child(pugi::xml_node parent, std::string_view name)
{
    for (pugi::xml_node node : parent.children()) {
        if (node.type() == pugi::node_element && localName(node.name()) == name)
            return node;
    }
    return {};
}

// Gathers the matching elements below root, in document order and without root itself. The result
// is a finished list, so a caller may remove the nodes it holds while looping over it, which would
// upset a traversal still under way. An empty root gives an empty list.
std::vector<pugi::xml_node> descendants(pugi::xml_node root, std::string_view name)
{
    std::vector<pugi::xml_node> found;
    struct Walker : pugi::xml_tree_walker
    {
        std::string_view name;
        std::vector<pugi::xml_node> *found;
        bool for_each(pugi::xml_node &node) override
        {
            if (node.type() == pugi::node_element && localName(node.name()) == name)
                found->push_back(node);
            // Returning true keeps the traversal going; false would end it at this node, and later
            // matches would be lost.
            return true;
        }
    } walker;
    walker.name = name;
    walker.found = &found;
    root.traverse(walker);
    return found;
}

// Splits at commas and drops empty items. "P1,,P2" gives P1, then a comma at position 0 that adds
// nothing, then P2.
std::vector<std::string> commaList(std::string_view text)
{
    std::vector<std::string> items;
    while (!text.empty()) {
        // When no comma is left, find returns npos and min turns it into the text's length, so the
        // last item is the whole rest. The same clamp below keeps remove_prefix within the text:
        // for the rest "P2" it removes 2 characters, not 3.
        const std::size_t comma = std::min(text.find(','), text.size());
        if (comma != 0)
            items.emplace_back(text.substr(0, comma));
        text.remove_prefix(std::min(comma + 1, text.size()));
    }
    return items;
}

// A path of the workspace as a METS file gives it: a file:// URL or a path; nothing for a file
// that would be fetched from elsewhere.
std::optional<std::string> localPath(std::string_view href)
{
    if (href.starts_with("file://"))
        return std::string(href.substr(7));
    if (href.find("://") != std::string_view::npos)
        return std::nullopt;
    return std::string(href);
}

// What the command line gives, with the defaults for what it leaves out. An empty input is refused
// after parsing, empty pages means that the whole file group is read, and an unset
// workingDirectory means the folder of the METS file.
struct Options
{
    std::string mets = "mets.xml";
    std::optional<std::string> workingDirectory;
    std::string input;
    std::string output = std::string(DefaultOutputGroup);
    std::vector<std::string> pages;
    std::vector<std::string> parameters;
    bool overwrite = false;
};

// One picture to read: the input file, its page, and the document to write.
struct Job
{
    std::string inputId;
    std::string pageId;
    // A handle into the METS document that Ocrd holds, not a copy: the fptr of the new file is
    // added through it, so the document has to outlive the jobs.
    pugi::xml_node pageDiv;
    // The picture as the METS names it, and as a path to read.
    std::string imageHref;
    // The path is resolved against the workspace for reading, while imageHref stays as the
    // document gave it and is what goes into the output and the messages.
    std::string imagePath;
    std::string outputId;
    std::string outputHref;
};

// Reads a file whole and reports through error: 0 when it worked, errno when the file could not be
// opened, EIO when reading broke off. In that last case the bytes read so far are still returned,
// so a caller has to look at error before using them.
std::string readWhole(const std::string &path, int &error)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = errno;
        return {};
    }
    std::string bytes;
    char buffer[1 << 14];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, count);
    // fread returns 0 both at the end of the file and on a failure; ferror tells the two apart,
    // and has to be asked before the file is closed.
    error = std::ferror(file) ? EIO : 0;
    std::fclose(file);
    return bytes;
}

// The parameters given: a file, or a JSON object itself; lines that begin with # are comments.
// None is taken, so anything but an empty object is refused. The refusal, or empty.
std::string checkParameters(const std::string &given)
{
    int error = 0;
    // The argument is first tried as a file name. Only when that fails and it begins with a brace
    // is it taken as the JSON itself, so a file that happens to be called "{}" would win over the
    // inline object.
    std::string text = readWhole(given, error);
    if (error != 0) {
        if (!given.starts_with('{'))
            return "cannot read the parameters '" + given + "': " + std::strerror(error);
        text = given;
    }
    std::string content;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos && line[first] == '#')
            continue;
        // Blanks are dropped so that the object can be compared as text: "{ }", or braces on two
        // lines, both come down to "{}". An empty file leaves nothing and is refused as not being
        // an object.
        for (const char c : line) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                content += c;
        }
    }
    if (content == "{}")
        return {};
    if (!content.starts_with('{') || !content.ends_with('}'))
        return "the parameters '" + given + "' are not a JSON object";
    return "ocrd-quenzar-recognize takes no parameters, and '" + given + "' gives some";
}

// The usage of the ocrd command with the name it was called by put in place of "quenzar-cli ocrd".
std::string usageOf(std::string_view program)
{
    std::string usage = CommandUsage("ocrd");
    const std::string_view name = "quenzar-cli ocrd";
    // The search resumes after the text just put in. Were it to resume at the same place, a
    // program name that itself contains "quenzar-cli ocrd" would be found again without end.
    for (std::size_t at = usage.find(name); at != std::string::npos;
         at = usage.find(name, at + program.size()))
        usage.replace(at, name.size(), program);
    return usage;
}

// The message of a failed write, with the file's name in it.
std::string named(const ExportError &failure, const std::string &name)
{
    std::string message = failure.pattern();
    // The name is put in by plain replacement, not by a printf call, so percent signs within a
    // file name have no effect. A pattern without %s is returned unchanged.
    if (const std::size_t slot = message.find("%s"); slot != std::string::npos)
        message.replace(slot, 2, name);
    return message;
}

// Reports the reason, then the usage, and returns 2, which callers pass on as the exit status. The
// reason obeys the log level, the usage does not: with -l OFF the usage is still printed.
int wrongCall(std::string_view program, const Log &log, std::string_view reason)
{
    log.write(Level::Error, reason);
    const std::string usage = usageOf(program);
    std::fwrite(usage.data(), 1, usage.size(), stderr);
    return 2;
}

} // namespace

int Ocrd(Session &session, std::span<char *const> arguments, std::string_view program)
{
    Log log;
    if (arguments.empty()) {
        const std::string usage = usageOf(program);
        std::fwrite(usage.data(), 1, usage.size(), stderr);
        return 1;
    }
    Options options;
    bool dumpJson = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view option = arguments[i];
        std::optional<std::string_view> attached;
        // Only long options carry a value after an equals sign, and the first one splits:
        // "--mets=a=b.xml" gives --mets and "a=b.xml". A short "-m=x" stays whole and ends as an
        // unknown option.
        if (option.starts_with("--") && option.find('=') != std::string_view::npos) {
            attached = option.substr(option.find('=') + 1);
            option = option.substr(0, option.find('='));
        }
        const auto is = [&](std::string_view shortForm, std::string_view longForm) {
            return option == shortForm || option == longForm;
        };
        std::string_view value;
        // Takes the attached value if there is one, otherwise the next argument, and then moves i
        // on so that the loop does not read the value as an option. False means that the arguments
        // have run out.
        const auto takeValue = [&]() -> bool {
            if (attached) {
                value = *attached;
                return true;
            }
            if (i + 1 == arguments.size())
                return false;
            value = arguments[++i];
            return true;
        };
        if (is("-h", "--help")) {
            session.out.write(usageOf(program));
            return 0;
        }
        if (is("-V", "--version")) {
            session.out.write("Version " + toolVersion() + ", quenzar-cli " QUENZAR_VERSION "\n");
            return 0;
        }
        if (is("-J", "--dump-json")) {
            // Only noted here: the description is printed after the loop, so that the remaining
            // options and the parameters are still checked.
            dumpJson = true;
        } else if (is("-L", "--list-resources")) {
            // The models are the program's own files: no resources to list.
            return 0;
        } else if (is("-C", "--show-resource")) {
            if (!takeValue())
                return wrongCall(program, log, "--show-resource takes a FILENAME");
            log.write(Level::Error, "no resource '" + std::string(value) +
                                        "': the models are installed with the program");
            return 1;
        } else if (is("--overwrite", "--overwrite")) {
            options.overwrite = true;
        } else if (is("-P", "--parameter-override")) {
            // After takeValue, i stands on the KEY, so i + 1 reaching the end means that the VALUE
            // is absent. Both forms end in a refusal, as the tool takes no parameters; the test
            // just picks the message.
            if (!takeValue() || i + 1 == arguments.size())
                return wrongCall(program, log, "--parameter-override takes a KEY and a VALUE");
            return wrongCall(program, log,
                             "ocrd-quenzar-recognize takes no parameter '" + std::string(value) +
                                 "'");
        } else if (is("-m", "--mets") || is("-w", "--working-dir") ||
                   is("-I", "--input-file-grp") || is("-O", "--output-file-grp") ||
                   is("-g", "--page-id") || is("-p", "--parameter") || is("-l", "--log-level")) {
            const std::string name(option);
            // An empty value is refused like an absent one, so "--mets=" does not reach the code
            // below, where an empty input group would read as not given.
            if (!takeValue() || value.empty())
                return wrongCall(program, log, name + " takes a value");
            if (is("-m", "--mets")) {
                options.mets = localPath(value).value_or(std::string(value));
            } else if (is("-w", "--working-dir")) {
                options.workingDirectory = localPath(value).value_or(std::string(value));
            } else if (is("-I", "--input-file-grp")) {
                options.input = value;
            } else if (is("-O", "--output-file-grp")) {
                options.output = value;
            } else if (is("-g", "--page-id")) {
                // A second -g replaces the pages of the first, whereas -p below adds to a list and
                // has its entries checked one by one.
                options.pages = commaList(value);
            } else if (is("-p", "--parameter")) {
                options.parameters.emplace_back(value);
            } else {
                const std::optional<Level> level = levelNamed(value);
                if (!level)
                    return wrongCall(program, log,
                                     "unknown log level '" + std::string(value) +
                                         "': OFF, ERROR, WARN, INFO, DEBUG or TRACE");
                log.level = *level;
            }
        } else {
            return wrongCall(program, log, "unknown option '" + std::string(option) + "'");
        }
    }
    for (const std::string &parameters : options.parameters) {
        if (const std::string refusal = checkParameters(parameters); !refusal.empty())
            return wrongCall(program, log, refusal);
    }
    // Placed after the parameter check and before the input group is demanded, so -J works by
    // itself without -I.
    if (dumpJson) {
        session.out.write(toolJson());
        return 0;
    }
    if (options.input.empty())
        return wrongCall(program, log, "--input-file-grp (-I) names the file group to read");
    if (options.input.find(',') != std::string::npos ||
        options.output.find(',') != std::string::npos)
        return wrongCall(program, log, "one input file group and one output file group are taken");
    if (options.input == options.output)
        return wrongCall(program, log, "the output file group cannot be the input file group");

    // The METS file and the workspace it describes.
    const fs::path metsPath = options.mets;
    // Without -w the workspace is the METS file's folder: "data/mets.xml" gives "data", and a bare
    // "mets.xml" has no parent path and gives ".". Relative paths in the METS file are resolved
    // against it.
    const fs::path workspace = options.workingDirectory     ? fs::path(*options.workingDirectory)
                               : metsPath.has_parent_path() ? metsPath.parent_path()
                                                            : fs::path(".");
    // With -w, a relative METS path counts from that folder: -w /ws and the default mets.xml give
    // /ws/mets.xml. Without -w the path is used as given, since the workspace was derived from it.
    const fs::path metsFile =
        options.workingDirectory && metsPath.is_relative() ? workspace / metsPath : metsPath;
    // This document is edited in memory from here on and saved at the very end, so the early
    // returns leave the METS file on disk as it was. parse_declaration keeps the XML declaration
    // as a node, so that it is written back with the rest.
    pugi::xml_document mets;
    const pugi::xml_parse_result parsed =
        mets.load_file(metsFile.c_str(), pugi::parse_default | pugi::parse_declaration);
    if (!parsed) {
        log.write(Level::Error,
                  "cannot read the METS file '" + metsFile.string() + "': " + parsed.description());
        return 1;
    }
    pugi::xml_node root = mets.document_element();
    const std::optional<std::string> metsPrefix = prefixOf(root, MetsNamespace);
    if (localName(root.name()) != "mets" || !metsPrefix) {
        log.write(Level::Error, "'" + metsFile.string() + "' is not a METS file");
        return 1;
    }
    // Put before the names of elements added below, so that they land in the METS namespace:
    // "mets:" makes "mets:file", and an empty prefix makes "file".
    const std::string m = *metsPrefix;
    std::string xlink;
    if (const std::optional<std::string> prefix = prefixOf(root, XlinkNamespace)) {
        xlink = *prefix;
    } else {
        // The FLocat elements added later need a bound prefix for their href, so the namespace is
        // declared on the root when it is not there yet.
        root.append_attribute("xmlns:xlink") = std::string(XlinkNamespace).c_str();
        xlink = "xlink:";
    }

    pugi::xml_node fileSec = child(root, "fileSec");
    pugi::xml_node inputGroup;
    pugi::xml_node outputGroup;
    for (pugi::xml_node group : descendants(fileSec, "fileGrp")) {
        // If several groups share a USE, the last one in document order is taken, as the loop does
        // not stop at a match.
        if (group.attribute("USE").value() == options.input)
            inputGroup = group;
        if (group.attribute("USE").value() == options.output)
            outputGroup = group;
    }
    if (!inputGroup) {
        log.write(Level::Error, "the METS file has no file group '" + options.input + "'");
        return 1;
    }
    // Each file's page: the physical structMap's div of TYPE page that points at it.
    std::map<std::string, pugi::xml_node> pageOfFile;
    for (pugi::xml_node map : descendants(root, "structMap")) {
        if (std::string_view(map.attribute("TYPE").value()) != "PHYSICAL")
            continue;
        for (pugi::xml_node div : descendants(map, "div")) {
            if (std::string_view(div.attribute("TYPE").value()) != "page")
                continue;
            for (pugi::xml_node pointer : div.children()) {
                // Only pointers directly under the page's div count. A file that several pages
                // point at belongs to the last of them.
                if (localName(pointer.name()) == "fptr")
                    pageOfFile[pointer.attribute("FILEID").value()] = div;
            }
        }
    }
    // The IDs of files in whatever group, not just the output group, because an ID has to be
    // unique in the whole document.
    std::set<std::string> ids;
    for (pugi::xml_node file : descendants(root, "file"))
        ids.insert(file.attribute("ID").value());

    const std::set<std::string> chosenPages(options.pages.begin(), options.pages.end());
    std::vector<Job> jobs;
    bool failed = false;
    // Turns the input group's files into jobs. A file on no page or of another type is passed over
    // with a warning; one that should have been readable but is not sets failed, so the other
    // pages are still done and the exit status becomes 1.
    for (pugi::xml_node file : inputGroup.children()) {
        if (localName(file.name()) != "file")
            continue;
        Job job;
        job.inputId = file.attribute("ID").value();
        const auto page = pageOfFile.find(job.inputId);
        if (page == pageOfFile.end()) {
            log.write(Level::Warn, "the file '" + job.inputId + "' is on no page: passed over");
            continue;
        }
        job.pageDiv = page->second;
        job.pageId = job.pageDiv.attribute("ID").value();
        if (!chosenPages.empty() && !chosenPages.contains(job.pageId))
            continue;
        const pugi::xml_node location = child(file, "FLocat");
        const std::string href = location.attribute((xlink + "href").c_str()).value();
        const std::string_view mimeType = file.attribute("MIMETYPE").value();
        std::optional<std::string> path = localPath(href);
        if (!path) {
            log.write(Level::Error, "page " + job.pageId + ": '" + href +
                                        "' is not in the workspace: remote files are not fetched");
            failed = true;
            continue;
        }
        if (mimeType == PageMimeType) {
            // A PAGE document of the input group: the picture it is about.
            pugi::xml_document page;
            const fs::path pagePath =
                fs::path(*path).is_absolute() ? fs::path(*path) : workspace / *path;
            if (!page.load_file(pagePath.c_str())) {
                log.write(Level::Error,
                          "page " + job.pageId + ": cannot read the PAGE file '" + href + "'");
                failed = true;
                continue;
            }
            // The first Page element names the picture. Its imageFilename is resolved against the
            // workspace like an href of the METS file, not against the folder of the PAGE file.
            const std::vector<pugi::xml_node> pages = descendants(page, "Page");
            job.imageHref = pages.empty() ? "" : pages.front().attribute("imageFilename").value();
            path = localPath(job.imageHref);
            if (!path || job.imageHref.empty()) {
                log.write(Level::Error, "page " + job.pageId + ": the PAGE file '" + href +
                                            "' names no picture in the workspace");
                failed = true;
                continue;
            }
        } else if (!mimeType.starts_with("image/")) {
            log.write(Level::Warn, "the file '" + job.inputId + "' of type '" +
                                       std::string(mimeType) + "' is no picture: passed over");
            continue;
        } else {
            job.imageHref = href;
        }
        job.imagePath = fs::path(*path).is_absolute() ? *path : (workspace / *path).string();
        // The output file's ID as OCR-D makes them: the input group's name replaced.
        job.outputId = job.inputId.starts_with(options.input)
                           ? options.output + job.inputId.substr(options.input.size())
                           : options.output + '_' + job.inputId;
        if (job.outputId == job.inputId)
            job.outputId = options.output + '_' + job.pageId;
        job.outputHref = options.output + '/' + job.outputId + ".xml";
        if (ids.contains(job.outputId)) {
            if (!options.overwrite) {
                log.write(Level::Error, "the METS file holds '" + job.outputId +
                                            "' already: give --overwrite to replace it");
                return 1;
            }
            // The old entry and the pointers to it both go: the entry because its ID is about to
            // be used again, the pointers because the page gets a new one once its document is
            // written.
            for (pugi::xml_node old : descendants(root, "file")) {
                if (old.attribute("ID").value() == job.outputId)
                    old.parent().remove_child(old);
            }
            for (pugi::xml_node pointer : descendants(root, "fptr")) {
                if (pointer.attribute("FILEID").value() == job.outputId)
                    pointer.parent().remove_child(pointer);
            }
        }
        jobs.push_back(std::move(job));
    }
    if (!chosenPages.empty()) {
        for (const std::string &id : options.pages) {
            // Compared against the jobs, so a chosen page also shows up here when its file was
            // passed over or refused above. The warning alone does not change the exit status.
            if (std::none_of(jobs.begin(), jobs.end(),
                             [&](const Job &job) { return job.pageId == id; }))
                log.write(Level::Warn,
                          "page " + id + " has no picture in the file group " + options.input);
        }
    }

    std::error_code error;
    // A folder that exists already is no error here. The overload with an error code reports a
    // failure through it instead of throwing.
    fs::create_directories(workspace / options.output, error);
    if (error) {
        log.write(Level::Error, "cannot make the folder '" + (workspace / options.output).string() +
                                    "': " + error.message());
        return 1;
    }
    if (!outputGroup) {
        outputGroup =
            fileSec
                ? fileSec.append_child((m + "fileGrp").c_str())
                : root.append_child((m + "fileSec").c_str()).append_child((m + "fileGrp").c_str());
        outputGroup.append_attribute("USE") = options.output.c_str();
    }

    RemoveTemporaryOnSignals();
    // A place model that is not there is reported and makes the exit status 1, but the pictures
    // are still read and written.
    if (const std::string missing = MissingPlaceModel(); !missing.empty()) {
        log.write(Level::Error, missing);
        failed = true;
    }
    std::vector<std::string> paths;
    for (const Job &job : jobs)
        paths.push_back(job.imagePath);
    // These pointers lead into the strings of paths, so paths has to be complete before the first
    // is taken, as growing the vector could move the strings, and it has to live until the reading
    // is over.
    std::vector<char *> files;
    for (std::string &path : paths)
        files.push_back(path.data());
    std::size_t written = 0;
    ReadPicturesInOrder(files, false, [&](std::size_t i, PictureResult &result) {
        // files was built in the order of jobs, so the index of a picture is also that of its job.
        Job &job = jobs[i];
        const std::string where = "page " + job.pageId + ": ";
        if (result.pages.empty() || !result.read.front()) {
            const std::string reason = result.pages.empty() ? "" : result.pages.front().error;
            log.write(Level::Error, where + EscapedText(job.imageHref) + ": " + reason);
            failed = true;
            return true;
        }
        if (result.pages.size() > 1)
            log.write(Level::Warn, where + "the picture has " +
                                       std::to_string(result.pages.size()) +
                                       " pages: the first is read");
        // The result is moved out and made to describe a single page of the picture the METS file
        // names, so the local path used for reading does not get into the document.
        recognition::PageResult page = std::move(result.pages.front());
        page.file = job.imageHref;
        page.pageCount = 1;
        page.error.clear();
        // The document as OCR-D takes it: its pcGtsId the file's ID, its picture named as the
        // METS names it.
        pugi::xml_document document;
        const std::string text = recognition::PageXmlDocument(page);
        // The finished text is parsed again so that the ID and the picture's name can be set on
        // its nodes before it is saved.
        if (!document.load_buffer(text.data(), text.size(),
                                  pugi::parse_default | pugi::parse_declaration)) {
            log.write(Level::Error, where + "the PAGE document is not well-formed");
            failed = true;
            return true;
        }
        // pcGtsId is overwritten where it exists and added where it does not.
        pugi::xml_node gts = document.document_element();
        (gts.attribute("pcGtsId") ? gts.attribute("pcGtsId") : gts.append_attribute("pcGtsId")) =
            job.outputId.c_str();
        for (pugi::xml_node pageNode : descendants(gts, "Page"))
            pageNode.attribute("imageFilename") = job.imageHref.c_str();
        std::ostringstream bytes;
        document.save(bytes, "  ", pugi::format_default, pugi::encoding_utf8);
        const fs::path target = workspace / job.outputHref;
        // The file is written before the METS document is touched for this page. On a failure the
        // callback leaves early, so no entry or pointer is made for a document that was not
        // written.
        try {
            WriteExportFile(NativePath{target.native()}, bytes.str());
        } catch (const ExportError &failure) {
            log.write(Level::Error, where + named(failure, target.string()));
            failed = true;
            return true;
        }
        pugi::xml_node file = outputGroup.append_child((m + "file").c_str());
        file.append_attribute("ID") = job.outputId.c_str();
        file.append_attribute("MIMETYPE") = std::string(PageMimeType).c_str();
        pugi::xml_node location = file.append_child((m + "FLocat").c_str());
        location.append_attribute("LOCTYPE") = "OTHER";
        location.append_attribute("OTHERLOCTYPE") = "FILE";
        location.append_attribute((xlink + "href").c_str()) = job.outputHref.c_str();
        // The pointer goes into the same page div that holds the input file, which is how the new
        // document becomes part of that page.
        pugi::xml_node pointer = job.pageDiv.append_child((m + "fptr").c_str());
        pointer.append_attribute("FILEID") = job.outputId.c_str();
        log.write(Level::Info, where +
                                   "amounts read: " + std::to_string(page.reading.amounts.size()) +
                                   ", written to " + job.outputHref);
        ++written;
        return true;
    });

    // The METS file names the processor that wrote the group.
    pugi::xml_node header = child(root, "metsHdr");
    // The METS schema wants metsHdr ahead of the other sections, hence prepended and not appended.
    if (!header)
        header = root.prepend_child((m + "metsHdr").c_str());
    // The agents come first in the header, before its altRecordIDs and metsDocumentID.
    pugi::xml_node lastAgent;
    for (pugi::xml_node node : header.children()) {
        if (localName(node.name()) == "agent")
            lastAgent = node;
    }
    // Going after the last agent keeps the agents in the order in which the processors ran. The
    // entry is made even when no page could be written.
    pugi::xml_node agent = lastAgent ? header.insert_child_after((m + "agent").c_str(), lastAgent)
                                     : header.prepend_child((m + "agent").c_str());
    agent.append_attribute("TYPE") = "OTHER";
    agent.append_attribute("OTHERTYPE") = "SOFTWARE";
    agent.append_attribute("ROLE") = "OTHER";
    agent.append_attribute("OTHERROLE") = "recognition/text-recognition";
    agent.append_child((m + "name").c_str())
        .text()
        .set(("ocrd-quenzar-recognize v" + toolVersion()).c_str());
    if (!prefixOf(root, "https://ocr-d.de"))
        root.append_attribute("xmlns:ocrd") = "https://ocr-d.de";
    // Asked again after the declaration above, so the options carry the prefix the file already
    // had for this namespace, or "ocrd:" when it was just added.
    const std::string ocrd = prefixOf(root, "https://ocr-d.de").value_or("ocrd:");
    for (const auto &[name, value] :
         {std::pair<const char *, std::string>{"input-file-grp", options.input},
          {"output-file-grp", options.output}}) {
        pugi::xml_node note = agent.append_child((m + "note").c_str());
        note.append_attribute((ocrd + "option").c_str()) = name;
        note.text().set(value.c_str());
    }
    // The METS file is written last, after the documents it lists.
    std::ostringstream bytes;
    mets.save(bytes, "  ", pugi::format_default, pugi::encoding_utf8);
    try {
        WriteExportFile(NativePath{metsFile.native()}, bytes.str());
    } catch (const ExportError &failure) {
        log.write(Level::Error, named(failure, metsFile.string()));
        return 1;
    }
    log.write(Level::Info, std::to_string(written) + " of " + std::to_string(jobs.size()) +
                               " pages written to the file group " + options.output);
    // One failed page is enough for 1, even though the other pages and the METS file were written.
    return failed ? 1 : 0;
}

} // namespace quenzar::cli
