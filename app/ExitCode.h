// The downloader's exit codes: what a script that runs it can tell apart.
#pragma once

// The process's exit code, for those who run the downloader from a script.
enum class ExitCode : int {
    Done = 0,  // the installer was started, or nothing was left to do
    BadName = 1,  // the program's name names no release
    DownloadFailed = 2,  // a file could not be fetched, checked or started, or the disk is too small
    Canceled = 3,  // the user cancelled the download
};
