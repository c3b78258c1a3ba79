// Entry point of the downloader: builds the Linux front end and system services and runs the
// application's start-up, which runs the download dialog.
#include "App.h"
#include "Resources.h"
#include "platform/Platform.h"

int main(int argc, char **argv)
{
    platform::TerminalUi ui(platform::terminalOptionsFromEnvironment());
    platform::PosixSystem sys(platform::posixOptionsFromEnvironment());
    if (const std::u16string base = platform::baseAddressFromEnvironment(); !base.empty())
        res::overrideBaseAddress(base);
    App app(ui, sys, makeLibraryHttp);
    app.InitInstance(platform::programPath(argc, argv));
    return app.ExitInstance();
}
