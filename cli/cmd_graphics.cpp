// tavlen qr, text and bmp2pcx: the host graphics the library sends, as PNG
// previews. (Filled in once the stream reader is here.)
#include "commands.h"

namespace tavlen::cli {

Run AddQrCommand(CLI::App&) { return {}; }
Run AddTextCommand(CLI::App&) { return {}; }
Run AddBmp2PcxCommand(CLI::App&) { return {}; }

}  // namespace tavlen::cli
