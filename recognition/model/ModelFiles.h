// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

/**
 * @file
 * The model files the programs run, installed beside them as data rather than built into them.
 */
namespace quenzar::recognition {

/**
 * @brief The folders that model files are looked for in, in order: the folder named by the
 * environment variable QUENZAR_MODEL_DIR when it is set (for tests and development), the
 * folder `models` beside the program and one level up from it (where the build puts them),
 * `share/quenzar/models` beside the program's `bin` folder (an installation under any prefix),
 * and the installed data folder (`share/quenzar/models` under the prefix the programs were
 * built for).
 */
std::vector<std::string> ModelFolders();

/**
 * @brief The path of the model file @p name (such as "suzhou-lines.onnx"), from the first of
 * ModelFolders() that holds it.
 *
 * Throws RecognitionError (ModelUnavailable) when none holds it, its detail naming the file and
 * every folder looked in.
 */
std::string FindModelFile(std::string_view name);

} // namespace quenzar::recognition
