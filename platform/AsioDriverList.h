// The list of installed ASIO drivers with open and close by list position (the `AsioMaster`).
// User-interface thread only. A test double plays a driver.
#pragma once

class IASIO;

class AsioDriverList {
  public:
    virtual ~AsioDriverList() = default;
    virtual int count() = 0;
    // A name that does not fit is cut to size - 4 characters followed by "...".
    virtual void name(int index, char* buffer, int size) = 0;
    // Null when no entry has that index, the entry is already open or creation fails.
    virtual IASIO* open(int index) = 0;
    virtual void close(int index) = 0;
    // Forgets the entry's open driver without calling it (one that faulted: not even Release);
    // the entry can then be opened afresh.
    virtual void abandon(int index) = 0;
};
