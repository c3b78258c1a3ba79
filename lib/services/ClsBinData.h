// ClsBinData: the public byte container, one buffer that methods fill or read in place
// (downloads into it, uploads from it). Callers hold the object lock while touching m_data.
#pragma once
#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"

class ClsBinData : public ClsBase {
public:
    // One reference held by the caller; null when memory is exhausted.
    static ClsBinData *create();
    ~ClsBinData() override = default;
    ClsBinData(const ClsBinData &) = delete;
    ClsBinData &operator=(const ClsBinData &) = delete;

    DataBuffer m_data;

private:
    ClsBinData() = default;
};
