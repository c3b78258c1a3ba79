// Header values holding RFC 2047 encoded words ("=?charset?B?...?=", "=?charset?Q?...?=")
// and RFC 2231 parameter values (charset''percent-text) turned into UTF-8 text.
#pragma once

class LogBase;
namespace orvane {
class StringBuffer;
}

// Replaces the text by its decoded UTF-8 form: words decoded and converted from their charset,
// blank runs before and between words dropped, a malformed trailing word dropped, zero bytes
// never kept. Always true.
bool QB_DecodeToUtf8(orvane::StringBuffer &text, LogBase &log);

// Appends the UTF-8 text of an RFC 2231 value charset''text (percent-decoded, '+' as a space,
// converted from the charset; an unknown charset counts as UTF-8). Only an empty language part
// is recognised: other values are taken whole in the default charset (null: "utf-8").
// charsetOut receives the charset named in the value, lower-cased, or stays empty.
bool decodeStarEncoded(const orvane::StringBuffer &value, const char *defaultCharset, orvane::StringBuffer &out,
                       orvane::StringBuffer &charsetOut, LogBase &log);
