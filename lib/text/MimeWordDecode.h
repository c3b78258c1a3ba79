// Header values holding RFC 2047 encoded words ("=?charset?B?...?=", "=?charset?Q?...?=")
// turned into UTF-8 text.
#pragma once

class LogBase;
namespace orvane { class StringBuffer; }

// Replaces the text by its decoded UTF-8 form: words decoded and converted from their charset,
// blank runs before and between words dropped, a malformed trailing word dropped, zero bytes
// never kept. Always true.
bool QB_DecodeToUtf8(orvane::StringBuffer &text, LogBase &log);
