#pragma once
// zarn-cli's standard output stays UTF-8 text whatever a command echoes (a NUL, bytes that
// are no UTF-8, a terminal's escape sequence): the lines pass through
// platform::EscapeNonText, which writes such bytes as "\xHH", at each line feed and at a
// flush.

#include <ostream>
#include <streambuf>
#include <string>

namespace cli {

class TTextOutBuf : public std::streambuf {
public:
    explicit TTextOutBuf(std::ostream& target) : FTarget(target) {}
    ~TTextOutBuf() override { sync(); }
    TTextOutBuf(const TTextOutBuf&) = delete;
    TTextOutBuf& operator=(const TTextOutBuf&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    // Writes the pending text up to its last line feed, or all of it.
    void Pass(bool all);

    std::ostream& FTarget;
    std::string FPending;
};

}  // namespace cli
