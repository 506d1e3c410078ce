// SPDX-License-Identifier: MIT
#include "model/ModelFiles.h"

#include "picture/PictureFault.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quenzar::recognition {

namespace {

namespace fs = std::filesystem;

// The folder of the running program, or nothing when the system does not say.
fs::path programFolder()
{
    // With an error code a failed read is reported here instead of thrown, and the caller then
    // skips the folders derived from the program.
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : program.parent_path();
}

} // namespace

std::vector<std::string> ModelFolders()
{
    std::vector<std::string> folders;
    // A variable that is set but empty counts as unset.
    if (const char *chosen = std::getenv("QUENZAR_MODEL_DIR"); chosen && *chosen)
        folders.emplace_back(chosen);
    // For /opt/q/bin/tool this adds /opt/q/bin/models, /opt/q/models and
    // /opt/q/share/quenzar/models, in that order.
    if (const fs::path program = programFolder(); !program.empty()) {
        folders.push_back((program / "models").string());
        folders.push_back((program.parent_path() / "models").string());
        // An installation under any prefix: bin/ and share/ side by side.
        folders.push_back((program.parent_path() / "share/quenzar/models").string());
    }
    // Fixed when the program is built and added unconditionally, so the list is never empty.
    folders.emplace_back(QUENZAR_MODEL_DATA_DIR);
    return folders;
}

std::string FindModelFile(std::string_view name)
{
    const std::vector<std::string> folders = ModelFolders();
    for (const std::string &folder : folders) {
        const fs::path path = fs::path(folder) / name;
        std::error_code error;
        // A folder that is missing or cannot be read sets the error code and counts as not holding
        // the file, so the search goes on. A directory of that name is passed over as well.
        if (fs::is_regular_file(path, error))
            return path.string();
    }
    std::string detail = std::string(name) + " is in none of the folders looked in: ";
    for (std::size_t i = 0; i < folders.size(); ++i)
        detail += (i ? ", " : "") + folders[i];
    throw RecognitionError(PictureFault::ModelUnavailable, detail);
}

} // namespace quenzar::recognition
