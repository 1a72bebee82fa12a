#include "cli/TextOut.h"

#include "platform/TextCodec.h"

namespace cli {

TTextOutBuf::int_type TTextOutBuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    FPending += traits_type::to_char_type(c);
    if (traits_type::to_char_type(c) == '\n') Pass(false);
    return c;
}

std::streamsize TTextOutBuf::xsputn(const char* s, std::streamsize n)
{
    FPending.append(s, static_cast<size_t>(n));
    Pass(false);
    return n;
}

int TTextOutBuf::sync()
{
    Pass(true);
    FTarget.flush();
    return FTarget ? 0 : -1;
}

void TTextOutBuf::Pass(bool all)
{
    // A UTF-8 sequence never holds a line feed, so whole lines are escaped as whole text.
    const size_t end = all ? FPending.size() : FPending.rfind('\n') + 1;  // 0 when none
    if (end == 0) return;
    FTarget << platform::EscapeNonText(std::string_view(FPending).substr(0, end));
    FPending.erase(0, end);
}

}  // namespace cli
