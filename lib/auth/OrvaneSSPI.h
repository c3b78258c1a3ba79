// OrvaneSSPI: the handle one request holds on the security support provider for its
// authentication steps; it creates its MsSspi on first use and frees it with itself.
#pragma once

class DataBuffer;
class LogBase;
class MsSspi;
class XString;

class OrvaneSSPI {
public:
    OrvaneSSPI() = default;
    ~OrvaneSSPI();
    OrvaneSSPI(const OrvaneSSPI &) = delete;
    OrvaneSSPI &operator=(const OrvaneSSPI &) = delete;

    // Creates the MsSspi when there is none; true when one exists.
    bool ensureMsSspi();
    bool beginAuthentication(const char *packageName, XString &domain, XString &user, XString &password,
                             DataBuffer &out, LogBase &log);
    bool continueAuthentication(const DataBuffer &serverToken, DataBuffer &out, bool &finished, bool &authenticated,
                                LogBase &log);

private:
    MsSspi *m_sspi = nullptr;
};
