/*
 * Turns a line of search items separated by blanks into FCriteria, each item an operator or a
 * number with its kind, text and value. Numbers are range-checked against FDataType, which
 * therefore has to be set before the call; bad input ends in an exception.
 */
#include "search/uSearch.h"

#include <cstdio>

namespace {

// The kind of an operator item; false for a number.
bool OperatorKind(const std::string& text, TSearchItemKind& kind)
{
    // The length test keeps "-5" a number, while "-" alone is the operator.
    if (text.size() != 1) return false;
    switch (text[0]) {
    case '?': kind = TSearchItemKind::Any; return true;
    case '+': kind = TSearchItemKind::Increased; return true;
    case '-': kind = TSearchItemKind::Decreased; return true;
    case '=': kind = TSearchItemKind::Unchanged; return true;
    case '!': kind = TSearchItemKind::Changed; return true;
    default: return false;
    }
}

}  // namespace

void TStreamSearcher::ParseCriteria(const std::string& text)
{
    std::vector<std::string> pieces;
    SplitString(text, " ", pieces);
    std::vector<std::string> items;
    for (const std::string& piece : pieces) {
        std::string item = TrimWhiteSpace(piece);
        if (!item.empty()) items.push_back(item.substr(0, 255));
    }
    FCriteria.assign(items.size(), TSearchData{});
    for (size_t i = 0; i < items.size(); ++i) FCriteria[i].Text = items[i];

    for (TSearchData& item : FCriteria) {
        if (OperatorKind(item.Text, item.Kind)) {
            item.Value = 0;
            continue;
        }
        if (item.Text.find('.') == std::string::npos) {
            std::string t = item.Text;
            if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = "$" + t.substr(2);
            const int32_t v = StrToInt(t);
            item.Text = std::to_string(v);
            // Going through uint32_t turns -1 into 4294967295, the vtDWord value with the same
            // bits; for a byte or word the limit below refuses it.
            item.Value = static_cast<double>(static_cast<uint32_t>(v));
        } else {
            if (!IsFloatType(FDataType))
                throw EDataTypeError(IntegerTypeFractionMessage);
            const double v = StrToFloat(item.Text);
            item.Text = FloatToStr(v);
            item.Value = v;
        }
        // Indexed by value type, so the entries must keep the order of TValueType; 0 means no
        // upper limit.
        static const double limits[ValueTypeCount] = {255.0, 65535.0, 4294967295.0, 0, 0};
        const double limit = limits[FDataType];
        if (limit > 0 && item.Value > limit) throw EDataOutOfBounds(MaximumValueMessage(limit));
        // Zero gets a kind of its own because the matcher tests it exactly, without the tolerance.
        item.Kind = item.Value != 0 ? TSearchItemKind::Value : TSearchItemKind::Zero;
    }
}
