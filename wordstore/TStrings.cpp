#include "TStrings.h"

namespace wordtrie {

void TStringList::Clear() {
    text_.clear();
    ends_.clear();
}

void TStringList::Add(std::string_view line) {
    text_.append(line);
    ends_.push_back(text_.size());
}

std::string_view TStringList::Get(std::size_t index) const {
    const std::size_t begin = Offset(index);
    return std::string_view(text_).substr(begin, ends_[index] - begin);
}

void TStringList::Reserve(std::size_t lines, std::size_t bytes) {
    ends_.reserve(lines);
    text_.reserve(bytes);
}

std::vector<std::string> TStringList::ToVector() const {
    std::vector<std::string> out;
    out.reserve(ends_.size());
    for (std::size_t i = 0; i < ends_.size(); ++i) out.emplace_back(Get(i));
    return out;
}

void AppendLines(std::string_view text, TStrings& list) {
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        const char* eol = p;
        while (eol != end && *eol != '\n' && *eol != '\r') ++eol;
        list.Add(std::string_view(p, static_cast<std::size_t>(eol - p)));
        if (eol == end) break;
        p = eol + 1;
        if (*eol == '\r' && p != end && *p == '\n') ++p;
    }
}

std::string JoinLines(const TStrings& list) {
    const std::size_t count = list.Count();
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) bytes += list.Get(i).size() + 2;
    std::string text;
    text.reserve(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        text.append(list.Get(i));
        text.append("\r\n");
    }
    return text;
}

}  // namespace wordtrie
