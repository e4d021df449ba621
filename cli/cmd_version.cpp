// tavlen version (and tavlen --version): the tool's version and the
// version of the library it loaded (LBL_GetVersion).
#include <cstdio>
#include <string>

#include "commands.h"
#include "tool.h"

namespace tavlen::cli {

std::string VersionText() {
    std::string text = std::string("tavlen ") + ToolVersion() + "\n";
    char library[16];
    if (LBL_GetVersion(library, sizeof library) == 0) {
        text += std::string("library ") + library + "\n";
    } else {
        text += "library: its version cannot be read\n";
    }
    return text;
}

Run AddVersionCommand(CLI::App& app) {
    app.add_subcommand("version", "Print the versions of the tool and of the library");
    return [] {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    };
}

}  // namespace tavlen::cli
