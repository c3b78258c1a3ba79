// Code page numbers the library's own logic refers to; the values are the numbers callers
// pass and charset tables hold. Usage: `if (to == kCodePageUtf8) ...`.
#pragma once

enum CodePage : int {
    kCodePageShiftJis = 932,
    kCodePageGbk = 936,
    kCodePageKorean = 949,
    kCodePageBig5 = 950,
    kCodePageUtf16Le = 1200,
    kCodePageUtf16Be = 1201,
    kCodePageWindows1250 = 1250,
    kCodePageWindows1252 = 1252,
    kCodePageWindows1258 = 1258,
    kCodePageUtf32Le = 12000,
    kCodePageUtf32Be = 12001,
    kCodePageUsAscii = 20127,
    kCodePageLatin1 = 28591,
    kCodePageIso8859_15 = 28605,
    kCodePageIso2022Jp = 50220,
    kCodePageIso2022JpKana = 50221,
    kCodePageIso2022JpSo = 50222,
    kCodePageIso2022Kr = 50225,
    kCodePageEucJp = 51932,
    kCodePageEucKr = 51949,
    kCodePageUtf7 = 65000,
    kCodePageUtf8 = 65001,
    kCodePageUtf32LeAlias = 65005,
    kCodePageUtf32BeAlias = 65006,
};
