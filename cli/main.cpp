#include "Commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr std::string_view Usage =
    "Usage: quenzar-cli encode [TEXT...]\n"
    "       quenzar-cli decode [TEXT...]\n"
    "       quenzar-cli range FROM TO\n"
    "       quenzar-cli export FILE\n"
    "       quenzar-cli -h | --help | -V | --version\n"
    "\n"
    "Converts between Arabic numbers and Suzhou numerals as the Quenzar window does.\n"
    "\n"
    "  encode  writes each TEXT, a 32-bit integer, in Suzhou numerals\n"
    "  decode  reads each TEXT of Suzhou numerals back into digits\n"
    "  range   lists the numbers FROM to TO, each beside its Suzhou form\n"
    "  export  saves the Suzhou column of the lines of standard input to FILE,\n"
    "          as UTF-16 text like the window's text export\n"
    "\n"
    "Without TEXT, encode and decode read one text a line from standard input and write\n"
    "one line for each; a rejected text gives an empty line and a message. Integers may be\n"
    "decimal or hexadecimal ($, x or 0x before the digits). A byte order mark at the start\n"
    "of standard input is skipped. After the command, -- ends the options: every argument\n"
    "after it is a TEXT, FROM, TO or FILE, even when it begins with -.\n"
    "\n"
    "Exit status: 0 on success, 1 when a text is rejected or a file or standard output\n"
    "cannot be written, 2 on a wrong call.\n";

int wrongCall(quenzar::cli::Session &session, std::string_view reason, std::string_view echoed = {})
{
    session.report({}, reason, echoed);
    std::fwrite(Usage.data(), 1, Usage.size(), stderr);
    return 2;
}

bool isOption(std::string_view argument, std::string_view shortForm, std::string_view longForm)
{
    return argument == shortForm || argument == longForm;
}

int run(quenzar::cli::Session &session, std::span<char *const> arguments)
{
    using namespace quenzar::cli;
    // "--" before the command ends the options there too: what follows is a command name.
    const bool options = arguments.empty() || std::string_view(arguments.front()) != "--";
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
        session.out.write(help ? Usage : "quenzar-cli " QUENZAR_VERSION "\n");
        return 0;
    }
    // Whatever follows "--" is an operand, also a text that begins with "-".
    if (!rest.empty() && std::string_view(rest.front()) == "--")
        rest = rest.subspan(1);
    if (command == "encode") {
        Encode(session, rest);
    } else if (command == "decode") {
        Decode(session, rest);
    } else if (command == "range") {
        if (rest.size() != 2)
            return wrongCall(session, "range takes FROM and TO");
        Range(session, rest);
    } else if (command == "export") {
        if (rest.size() != 1)
            return wrongCall(session, "export takes one FILE");
        Export(session, rest[0]);
    } else if (options && command.size() > 1 && command.front() == '-') {
        return wrongCall(session, "unknown option '%s'", command);
    } else {
        return wrongCall(session, "unknown command '%s'", command);
    }
    return session.failed() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    quenzar::cli::Session session;
    int status;
    try {
        const std::size_t count = argc > 0 ? std::size_t(argc - 1) : 0;
        session.arguments = std::span<char *const>(argv + 1, count);
        status = run(session, session.arguments);
    } catch (const std::exception &error) {
        session.report({}, error.what());
        status = 1;
    }
    if (!session.out.close()) {
        session.report({}, std::string("cannot write standard output: ") +
                               std::strerror(session.out.error()));
        status = 1;
    }
    return status;
}
