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
    "       quenzar-cli --help | --version\n"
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
    "decimal or hexadecimal ($, x or 0x before the digits).\n"
    "\n"
    "Exit status: 0 on success, 1 when a text is rejected or a file or standard output\n"
    "cannot be written, 2 on a wrong call.\n";

int wrongCall(std::string_view reason)
{
    std::fprintf(stderr, "quenzar-cli: %.*s\n%.*s", int(reason.size()), reason.data(),
                 int(Usage.size()), Usage.data());
    return 2;
}

int run(quenzar::cli::Session &session, std::span<char *const> arguments)
{
    using namespace quenzar::cli;
    if (arguments.empty())
        return wrongCall("no command given");
    const std::string_view command = arguments.front();
    const auto rest = arguments.subspan(1);
    if (command == "--help") {
        session.out.write(Usage);
    } else if (command == "--version") {
        session.out.write("quenzar-cli " QUENZAR_VERSION "\n");
    } else if (command == "encode") {
        Encode(session, rest);
    } else if (command == "decode") {
        Decode(session, rest);
    } else if (command == "range") {
        if (rest.size() != 2)
            return wrongCall("range takes FROM and TO");
        Range(session, rest[0], rest[1]);
    } else if (command == "export") {
        if (rest.size() != 1)
            return wrongCall("export takes one FILE");
        Export(session, rest[0]);
    } else {
        return wrongCall("unknown command '" + std::string(command) + "'");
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
        status = run(session, std::span<char *const>(argv + 1, count));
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
