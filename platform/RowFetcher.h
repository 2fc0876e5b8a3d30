#pragma once

#include <cstdint>

// A table model whose rows may have to be fetched (from a server, a file) before they can be
// read. A view calls FetchRows for the rows it is about to show before it repaints, so that no
// fetch, which may wait for a server, starts inside a paint: the window keeps its pixels
// meanwhile. GUI thread only.
class IRowFetcher {
public:
    virtual ~IRowFetcher() = default;
    // Makes rows [First, Last] (clamped into the model) quick to read; nothing when they are
    // at hand already. Never throws: a failure is the model's to report.
    virtual void FetchRows(int64_t First, int64_t Last) = 0;
    // Whether reading the rows has failed (cells then read empty until the model is reset):
    // what was read meanwhile must not be handed on as the rows' values.
    virtual bool ReadFailed() const = 0;
};
