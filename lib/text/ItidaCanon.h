// The ITIDA canonical form of a JSON document: member names upper-cased and quoted, values
// quoted, no braces, commas or colons. Reached through encoding number 29.
#pragma once

class DataBuffer;
class LogBase;

// Replaces out with the canonical form of the JSON text in json (only "documents[0]" when the
// document has a "documents" member and the log's options hold "ItidaCanonFirstDoc").
bool ItidaCanonFirstDoc(const DataBuffer &json, DataBuffer &out, LogBase &log);
