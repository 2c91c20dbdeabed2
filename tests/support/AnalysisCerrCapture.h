#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace TestSupport {

// Collects what is written to std::cerr while alive, so that tests can check
// diagnostic lines byte for byte (and that none were printed).
class CerrCapture {
public:
    CerrCapture() : m_old(std::cerr.rdbuf(m_buffer.rdbuf())) {}
    ~CerrCapture() { std::cerr.rdbuf(m_old); }
    CerrCapture(const CerrCapture &) = delete;
    CerrCapture &operator=(const CerrCapture &) = delete;
    std::string text() const { return m_buffer.str(); }

private:
    std::ostringstream m_buffer;
    std::streambuf *m_old;
};

} // namespace TestSupport
