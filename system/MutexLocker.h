#pragma once

// Holds a Mutex for the life of the locker; a null mutex makes it do nothing.

namespace Vortel {

class Mutex;

class MutexLocker {
public:
    explicit MutexLocker(Mutex *mutex);
    ~MutexLocker();
    MutexLocker(const MutexLocker &) = delete;
    MutexLocker &operator=(const MutexLocker &) = delete;

private:
    Mutex *m_mutex;
};

} // namespace Vortel
